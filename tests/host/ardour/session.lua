-- Drives a headless Ardour session for the Ardour tests.
--   ardour7-lua session.lua create DIR NAME FORMAT PRESET SECONDS [param=value ...]
--     makes a 44.1 kHz session with one stereo track, inserts the plug-in (FORMAT "vst3" or "lv2"), loads the
--     factory preset PRESET, sets the parameters (values in Ardour's own units: normalised for the VST3, plain
--     for the LV2), records SECONDS of the dummy backend's pink noise and saves.
--   ardour7-lua session.lua dump DIR NAME
--     opens the session, prints its plug-in's values and saves it again.
-- Every value is printed as "value <stage> <parameter name> <value>".

local mode, dir, name = arg[1], arg[2], arg[3]
local nogroup = PBD.GroupControlDisposition.NoGroup

local function settle(us) ARDOUR.LuaAPI.usleep(us or 500000) end

local function controls(proc)
  local auto = proc:to_automatable()
  local params = auto:all_automatable_params()
  local list = {}
  for i = 0, params:size() - 1 do
    local ac = auto:automation_control(params:at(i), false)
    if ac and not ac:isnil() then
      list[#list + 1] = ac
    end
  end
  return list
end

local function dump(proc, stage)
  for _, ac in ipairs(controls(proc)) do
    print(string.format("value %s %s %.9g", stage, ac:name(), ac:get_value()))
  end
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")

if mode == "create" then
  local format, preset, seconds = arg[4], arg[5], tonumber(arg[6])
  backend:set_device_name("Pink Noise")
  assert(create_session(dir, name, 44100), "cannot create the session")
  local track = Session:new_audio_track(2, 2, nil, 1, "Sordel", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true):front()
  local proc
  if format == "lv2" then
    proc = ARDOUR.LuaAPI.new_plugin(Session, "urn:vantrel:sordel", ARDOUR.PluginType.LV2, "")
  else
    proc = ARDOUR.LuaAPI.new_plugin(Session, "Vantrel Sordel", ARDOUR.PluginType.VST3, "")
  end
  assert(not proc:isnil(), "Ardour cannot load the plug-in")
  track:add_processor_by_index(proc, 0, nil, true)
  settle()
  dump(proc, "inserted")

  local plugin = proc:to_insert():plugin(0)
  local p = plugin:preset_by_label(preset)
  assert(p, "no preset " .. preset)
  plugin:load_preset(p)
  settle()
  dump(proc, "preset")

  local wanted = {}
  for i = 7, #arg do
    local key, value = string.match(arg[i], "^(.-)=(.*)$")
    wanted[key] = tonumber(value)
  end
  for _, ac in ipairs(controls(proc)) do
    if wanted[ac:name()] ~= nil then
      ac:set_value(wanted[ac:name()], nogroup)
    end
  end
  settle()
  dump(proc, "edited")

  track:rec_enable_control():set_value(1, nogroup)
  Session:maybe_enable_record(false)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  settle()
  Session:save_state("", false, false, false, false, false)
  print("saved")
  close_session()
elseif mode == "dump" then
  assert(load_session(dir, name), "cannot open the session")
  settle(1000000)
  local track = Session:route_by_name("Sordel")
  local proc = track:nth_plugin(0)
  dump(proc, "reopened")
  Session:save_state("", false, false, false, false, false)
  print("saved")
  close_session()
end
