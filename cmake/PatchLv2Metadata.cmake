# Run after JUCE's LV2 helper has written the bundle's dsp.ttl (cmake -DTTL=<path> -P PatchLv2Metadata.cmake).
# JUCE 7 writes every effect as a plain lv2:Plugin and an author mailbox from the company e-mail, which is an empty
# relative URI (the TTL file itself) when no e-mail is set. The plug-in is published as a distortion plug-in and
# without a mailbox.
if(NOT EXISTS "${TTL}")
  message(FATAL_ERROR "no LV2 description at ${TTL}")
endif()
file(READ "${TTL}" ttl)
string(REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:DistortionPlugin ;\n" ttl "${ttl}")
string(REGEX REPLACE "\t\tfoaf:mbox <[^>\n]*> ;\n" "" ttl "${ttl}")
if(NOT ttl MATCHES "lv2:DistortionPlugin")
  message(FATAL_ERROR "${TTL}: the plug-in's class line was not found")
endif()
file(WRITE "${TTL}" "${ttl}")
