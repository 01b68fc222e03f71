#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus into fuzz/corpus/ (the generated files are committed).

    python3 fuzz/make-corpus.py [SEEDS]

corpus/takes/  small good takes of each format the vault reads (PCM 8, 16 and 24 bit, float32, mono, stereo,
               WAVE_FORMAT_EXTENSIBLE, RF64) and hostile ones: metadata chunks that claim far more than the file
               holds, a data chunk cut short, no sample rate, odd chunk sizes, huge channel counts
corpus/edits/  edits files as the vault writes them and hostile ones: wrong types, numbers written as text,
               values out of range, nesting past the limit, bad escapes, broken UTF-8, byte-order marks, UTF-16,
               many names, wide entries
corpus/state/  hostile state blobs: a lying size, no terminator, another root tag, odd values, deep elements
corpus/settings/  the family settings file as JUCE's PropertiesFile writes it (with the briefing's flag, another
               plug-in's many keys, values that are XML) and hostile ones: text before a nested element, a processing
               instruction before text, broken UTF-8, byte-order marks, UTF-16, huge values, nesting at and past the
               limit, a document type, references that are not whole, the binary form
corpus/mounts/ mount tables (/proc/self/mountinfo): a desktop's, bind and stacked mounts, escaped names (\\040,
               \\011, \\012, \\134, escapes that are none), NUL bytes, names that are not UTF-8, a huge line, 100000 lines,
               /proc/mounts' older layout
corpus/recovery/  partial takes a crash left, in the writer's layout (RIFF, a JUNK chunk of 52 bytes, 24-bit stereo
               "fmt ", data): complete, never patched, cut after the patch, each state a recovery stopped inside its
               fix leaves (its mark in the JUNK chunk, an older recovery's half patch), RF64, and files that are none
               of the vault's
corpus/names/  take names (".wav" is appended): bytes JUCE's decoder overruns its buffers on, a five-byte form,
               Latin-1, valid emoji, overlong '/', encoded surrogates, names of 255 bytes; and, after a NUL and H, T,
               D or U, values of HOME, TMPDIR, XDG_DATA_HOME and user-dirs.dirs contents

Inputs the fuzzers found are kept beside the generated ones as found-*: this script leaves them alone.

SEEDS is the fuzz build's sordel_fuzz_seeds program (default build-fuzz/fuzz/sordel_fuzz_seeds): when it exists
it also writes a take as the vault writes it and the product's own saved states (default, each preset and one in
the older format).
"""

import math
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def write(kind, name, data):
    folder = os.path.join(CORPUS, kind)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- WAV -----------------------------------------------------------------------------------------------------

PCM, FLOAT, EXTENSIBLE = 1, 3, 0xFFFE
PCM_GUID = bytes.fromhex("0100000000001000800000aa00389b71")


def chunk(cid, body, claimed=None):
    """A chunk with its id, its size (the real one unless another is claimed) and its pad byte."""
    size = len(body) if claimed is None else claimed
    return cid + struct.pack("<I", size) + body + (b"\0" if len(body) % 2 else b"")


def fmt(tag, channels, rate, bits, extensible_bits=None):
    block = channels * bits // 8
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    if tag == EXTENSIBLE:
        mask = 3 if channels == 2 else 4
        body += struct.pack("<HHI", 22, extensible_bits or bits, mask) + PCM_GUID
    return chunk(b"fmt ", body)


def riff(*chunks, claimed=None, form=b"RIFF"):
    body = b"WAVE" + b"".join(chunks)
    return form + struct.pack("<I", len(body) if claimed is None else claimed) + body


def tone(frames, channels, k):
    """Sample k of channel c: a sine of its own frequency per channel, in -0.8 .. 0.8."""
    return [[0.8 * math.sin(0.07 * (c + 1) * n + k) for c in range(channels)] for n in range(frames)]


def samples(frames, channels, bits, floating=False):
    out = bytearray()
    for frame in tone(frames, channels, 0.3):
        for v in frame:
            if floating:
                out += struct.pack("<f", v)
            elif bits == 8:
                out += struct.pack("<B", int(round(128 + v * 127)))
            else:
                full = (1 << (bits - 1)) - 1
                out += int(round(v * full)).to_bytes(bits // 8, "little", signed=True)
    return bytes(out)


def takes():
    rate = 48000
    stereo24 = samples(64, 2, 24)
    good = {
        "pcm16-stereo.wav": riff(fmt(PCM, 2, 44100, 16), chunk(b"data", samples(128, 2, 16))),
        "pcm8-mono.wav": riff(fmt(PCM, 1, 22050, 8), chunk(b"data", samples(101, 1, 8))),  # odd size: a pad byte
        "pcm16-mono.wav": riff(fmt(PCM, 1, rate, 16), chunk(b"data", samples(128, 1, 16))),
        "pcm24-stereo.wav": riff(fmt(PCM, 2, rate, 24), chunk(b"data", stereo24)),
        "pcm32-stereo.wav": riff(fmt(PCM, 2, 96000, 32), chunk(b"data", samples(64, 2, 32))),
        "float32-stereo.wav": riff(fmt(FLOAT, 2, rate, 32), chunk(b"fact", struct.pack("<I", 64)),
                                   chunk(b"data", samples(64, 2, 32, floating=True))),
        "extensible24-stereo.wav": riff(fmt(EXTENSIBLE, 2, rate, 24), chunk(b"data", stereo24)),
        "extensible16-6ch.wav": riff(fmt(EXTENSIBLE, 6, rate, 16), chunk(b"data", samples(32, 6, 16))),
        "junk-before-fmt.wav": riff(chunk(b"JUNK", b"\0" * 28), fmt(PCM, 2, rate, 24), chunk(b"data", stereo24)),
        "rf64-stereo24.wav": riff(
            chunk(b"ds64", struct.pack("<QQQI", 36 + 8 + 28 + 8 + 16 + 8 + len(stereo24), len(stereo24), 64, 0)),
            fmt(PCM, 2, rate, 24), chunk(b"data", stereo24, claimed=0xFFFFFFFF), claimed=0xFFFFFFFF, form=b"RF64"),
        # The sizes a writer patches into a finished RF64 file: recovery takes such a partial as complete.
        "rf64-complete-stereo24.wav": riff(
            chunk(b"ds64", struct.pack("<QQQI", 4 + 8 + 28 + 8 + 16 + 8 + len(stereo24), len(stereo24), 64, 0)),
            fmt(PCM, 2, rate, 24), chunk(b"data", stereo24, claimed=0xFFFFFFFF), claimed=0xFFFFFFFF, form=b"RF64"),
        "metadata-after-data.wav": riff(
            fmt(PCM, 2, rate, 16), chunk(b"data", samples(32, 2, 16)),
            chunk(b"LIST", b"INFO" + chunk(b"INAM", b"Take one\0") + chunk(b"ISFT", b"Sordel\0")),
            chunk(b"cue ", struct.pack("<I", 1) + struct.pack("<II4sIII", 1, 0, b"data", 0, 0, 16)),
            chunk(b"LIST", b"adtl" + chunk(b"labl", struct.pack("<I", 1) + b"hit\0")
                  + chunk(b"note", struct.pack("<I", 1) + b"n\0") + chunk(b"ltxt", struct.pack("<IIIHHHH", 1, 8, 0, 0, 0, 0, 0))),
            chunk(b"smpl", struct.pack("<9I", 0, 0, 20833, 60, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, 4, 28, 0, 0)),
            chunk(b"bext", b"Sordel".ljust(256, b"\0") + b"\0" * 346)),
    }
    for name, data in good.items():
        write("takes", name, data)

    pcm = samples(32, 2, 16)
    hostile = {
        # A list of labels after the samples that claims almost 2 GiB.
        "adtl-claims-2gib.wav": riff(fmt(PCM, 2, rate, 16), chunk(b"data", pcm),
                                     b"LIST" + struct.pack("<I", 0x7FFFFFF0) + b"adtl" + chunk(b"labl", b"\1\0\0\0x\0")),
        # A cue chunk that claims 2^31 points in a few bytes.
        "cue-claims-2g-points.wav": riff(fmt(PCM, 2, rate, 16), chunk(b"data", pcm),
                                         chunk(b"cue ", struct.pack("<I", 0x80000000) + b"\0" * 24)),
        # The same, with the chunk claiming almost 2 GiB past the end of the file.
        "cue-claims-2g-points-past-end.wav": riff(fmt(PCM, 2, rate, 16), chunk(b"data", pcm),
                                                  b"cue " + struct.pack("<II", 0x7FFFFFF0, 0x80000000) + b"\0" * 24),
        "smpl-claims-many-loops.wav": riff(fmt(PCM, 2, rate, 16), chunk(b"data", pcm),
                                           chunk(b"smpl", struct.pack("<9I", 0, 0, 0, 60, 0, 0, 0, 0x7FFFFFFF, 0))),
        "info-claims-2gib.wav": riff(fmt(PCM, 2, rate, 16), chunk(b"data", pcm),
                                     b"LIST" + struct.pack("<I", 0xFFFFFFF0) + b"INFO" + b"INAM\xff\xff\xff\x7fx"),
        # The data chunk claims far more than the file holds, and the file ends inside a frame.
        "data-cut-short.wav": riff(fmt(PCM, 2, rate, 24), chunk(b"data", stereo24[:101], claimed=4096)),
        "data-claims-4gib.wav": riff(fmt(PCM, 2, rate, 16), chunk(b"data", pcm, claimed=0xFFFFFFFF)),
        "data-empty.wav": riff(fmt(PCM, 2, rate, 16), chunk(b"data", b"")),
        "rate-zero.wav": riff(fmt(PCM, 2, 0, 16), chunk(b"data", pcm)),
        "channels-zero.wav": riff(fmt(PCM, 0, rate, 16), chunk(b"data", pcm)),
        "channels-65535.wav": riff(fmt(PCM, 65535, rate, 8), chunk(b"data", b"\x80" * 1024)),
        "bits-zero.wav": riff(fmt(PCM, 2, rate, 0), chunk(b"data", pcm)),
        "bits-12.wav": riff(fmt(PCM, 2, rate, 12), chunk(b"data", pcm)),
        "float64.wav": riff(fmt(FLOAT, 1, rate, 64), chunk(b"data", b"".join(struct.pack("<d", v[0]) for v in tone(32, 1, 0)))),
        "float-nan.wav": riff(fmt(FLOAT, 1, rate, 32), chunk(b"data", struct.pack("<4f", math.nan, math.inf, -math.inf, 1e38))),
        "extensible-float-guid.wav": riff(fmt(EXTENSIBLE, 2, rate, 32)[:-16] + b"\3\0" + PCM_GUID[2:], chunk(b"data", pcm)),
        "fmt-short.wav": riff(chunk(b"fmt ", struct.pack("<HH", PCM, 2)), chunk(b"data", pcm)),
        "fmt-after-data.wav": riff(chunk(b"data", pcm), fmt(PCM, 2, rate, 16)),
        "no-data.wav": riff(fmt(PCM, 2, rate, 16)),
        "odd-chunk-no-pad.wav": riff(fmt(PCM, 2, rate, 16), b"abcd\x03\x00\x00\x00xyz", chunk(b"data", pcm)),
        "chunk-size-wraps.wav": riff(fmt(PCM, 2, rate, 16), b"JUNK\xff\xff\xff\xff", chunk(b"data", pcm)),
        "riff-claims-more.wav": riff(fmt(PCM, 2, rate, 16), chunk(b"data", pcm), claimed=0x7FFFFFFF),
        "rf64-no-ds64.wav": riff(fmt(PCM, 2, rate, 16), chunk(b"data", pcm, claimed=0xFFFFFFFF), form=b"RF64"),
        "rf64-ds64-huge.wav": riff(chunk(b"ds64", struct.pack("<QQQI", 2**62, 2**62, 2**62, 1) + b"data" + struct.pack("<Q", 2**63 - 1)),
                                   fmt(PCM, 2, rate, 16), chunk(b"data", pcm, claimed=0xFFFFFFFF), form=b"RF64"),
        "many-chunks.wav": riff(fmt(PCM, 1, rate, 16), *[chunk(b"JUNK", b"") for _ in range(300)], chunk(b"data", pcm)),
        # A chunk after whole fmt and data chunks that claims to run past the end (the take is whole), and one after
        # the data that hides the fmt chunk (no take).
        "whole-then-broken-chunk.wav": riff(fmt(PCM, 2, rate, 16), chunk(b"data", pcm),
                                            b"JUNK" + struct.pack("<I", 0x7FFFFFF0) + b"xx"),
        "broken-chunk-hides-fmt.wav": riff(chunk(b"data", pcm), b"JUNK" + struct.pack("<I", 0x7FFFFFF0) + b"xx",
                                           fmt(PCM, 2, rate, 16)),
        # Rates no recorder writes (the last byte of each picks the host rate the fuzz target loads it at: & 3 among
        # 8, 44.1, 48 and 192 kHz, then >> 2 & 3 the rate it refits to). 22 KB claiming 1 Hz would be 2.1 GB at 48 kHz.
        "rate-1hz-22kb.wav": riff(fmt(PCM, 2, 1, 16), chunk(b"data", samples(5500, 2, 16)[:-1] + b"\x06")),
        "rate-999hz.wav": riff(fmt(PCM, 1, 999, 16), chunk(b"data", samples(512, 1, 16)[:-1] + b"\x0f")),
        "rate-1000hz.wav": riff(fmt(PCM, 1, 1000, 16), chunk(b"data", samples(512, 1, 16)[:-1] + b"\x0f")),
        "rate-384khz.wav": riff(fmt(PCM, 2, 384000, 24), chunk(b"data", samples(512, 2, 24)[:-1] + b"\x0c")),
        "rate-768khz.wav": riff(fmt(PCM, 2, 768000, 16), chunk(b"data", samples(512, 2, 16)[:-1] + b"\x0d")),
        "rate-4ghz.wav": riff(fmt(PCM, 1, 0xFFFFFFFF, 8), chunk(b"data", samples(64, 1, 8)[:-1] + b"\x03")),
        "channels-zero-48k.wav": riff(fmt(PCM, 0, rate, 16), chunk(b"data", pcm[:-1] + b"\x02")),
        "not-wave.wav": b"RIFF\x04\x00\x00\x00AVI ",
        "header-only.wav": b"RIFF",
        "empty.wav": b"",
    }
    for name, data in hostile.items():
        write("takes", name, data)


# ---- Partial takes -------------------------------------------------------------------------------------------

FIX_TAG = b"sordel-fixed"  # what a recovery's fix writes into the JUNK chunk, with the file's time


def partial(riff_size, data_size, body, mark=None, junk=True, fmt_chunk=None):
    """A partial take in the writer's layout with the given sizes (None: the true ones) and sample bytes."""
    junk_body = bytearray(52)
    if mark is not None:
        junk_body[:len(mark)] = mark
    head = (chunk(b"JUNK", bytes(junk_body)) if junk else b"") + (fmt_chunk or fmt(PCM, 2, 48000, 24))
    data_offset = 12 + len(head) + 8
    riff_size = data_offset - 8 + len(body) if riff_size is None else riff_size
    data_size = len(body) if data_size is None else data_size
    return b"RIFF" + struct.pack("<I", riff_size) + b"WAVE" + head + b"data" + struct.pack("<I", data_size) + body


def recovery():
    frames = samples(300, 2, 24)
    cut = frames[:1000]          # a part of a frame at the end
    whole = frames[:996]         # whole frames only
    first = 12 + 60 + 24 + 8 - 8  # the writer's first RIFF size: the header alone
    mark = FIX_TAG + struct.pack("<QI", 1700000000, 250000000)
    seeds = {
        "complete.tmp": partial(None, None, frames),
        "complete-extensible.tmp": partial(None, None, frames, fmt_chunk=fmt(EXTENSIBLE, 2, 48000, 24)),
        "never-patched.tmp": partial(first, 0, cut),
        "cut-after-patch.tmp": partial(first + len(frames), len(frames), cut),
        "header-only.tmp": partial(first, 0, b""),
        "header-and-part-of-a-frame.tmp": partial(first, 0, frames[:5]),
        # An older recovery stopped between its two four-byte patches, and a patch made in the other order.
        "half-patch-data-riff-first.tmp": partial(first, len(whole), whole),
        "half-patch-data-riff-claims.tmp": partial(first + len(frames), len(whole), whole),
        "half-patch-riff-data-zero.tmp": partial(None, 0, whole),
        "half-patch-riff-data-claims.tmp": partial(None, len(frames), whole),
        # A recovery stopped after it wrote its header and mark, before the cut; and after the cut.
        "fix-stopped-before-cut.tmp": partial(first + len(whole), len(whole), cut, mark=mark),
        "fix-stopped-after-cut.tmp": partial(None, None, whole, mark=mark),
        "fix-mark-bad-time.tmp": partial(first + len(whole), len(whole), cut,
                                         mark=FIX_TAG + struct.pack("<QI", 1700000000, 1000000000)),
        "no-junk-never-patched.tmp": partial(20 + 16 + 8 - 8, 0, cut, junk=False),
        "rf64-cut.tmp": riff(chunk(b"ds64", struct.pack("<QQQI", 0, 0, 0, 0)), fmt(EXTENSIBLE, 2, 48000, 24),
                             chunk(b"data", cut, claimed=0xFFFFFFFF), claimed=0xFFFFFFFF, form=b"RF64"),
        # None of the vault's: sizes that fit no state the writer or a recovery leaves, another format, text.
        "riff-less-than-file.tmp": partial(first + len(whole) - 600, len(whole), whole),
        "data-less-than-held.tmp": partial(None, len(whole) - 600, whole),
        "mp3-format.tmp": partial(first, 0, cut, fmt_chunk=chunk(b"fmt ", struct.pack("<HHIIHH", 0x55, 2, 48000, 0, 6, 24))),
        "list-after-data.tmp": riff(chunk(b"JUNK", bytes(52)), fmt(PCM, 2, 48000, 24), chunk(b"data", whole),
                                    chunk(b"LIST", b"INFOISFT" + struct.pack("<I", 6) + b"Other\0")),
        "text.tmp": "notes of a session, not a take\n" * 20,
        "empty.tmp": b"",
    }
    for name, data in seeds.items():
        write("recovery", name, data)


# ---- Edits file ----------------------------------------------------------------------------------------------

def edits():
    entry = '{"s":0.25,"e":0.75,"fi":0.1,"fo":0.2,"fic":2,"foc":3}'
    good = {
        # As saveEdits writes them: one line, the keys in this order.
        "one-take.json": '{"a.wav":' + entry + '}',
        "two-takes.json": '{"b.wav":{"s":0,"e":0.5,"fi":0,"fo":0.5,"fic":0,"foc":4},"a.wav":' + entry + '}',
        "foreign-entries.json": '{"gone.wav":{"s":0.5,"e":0.6,"extra":[1,"two",true,null]},"a.wav":{"s":0.1},'
                                '"Ünïcødé 🎤.wav":{"s":0.3,"e":0.4}}',
        "pretty.json": '{\n  "a.wav": {\n    "s": 0.125,\n    "e": 0.875\n  },\n  "b.wav": {"fi": 0.5}\n}\n',
        "empty-object.json": "{}",
        "white-space.json": " \n\t ",
        "empty.json": "",
    }
    deep_ok = '{"a.wav":{"s":0.1,"x":' + "[" * 13 + "1" + "]" * 13 + "}}"
    hostile = {
        "wrong-types.json": '{"a.wav":{"s":"0.5","e":[0.6],"fi":true,"fo":null,"fic":"2","foc":{}},"b.wav":7}',
        "out-of-range.json": '{"a.wav":{"s":-3,"e":1e308,"fi":1e999,"fo":-1e999,"fic":2147483648,"foc":-9e18}}',
        "long-integer.json": '{"a.wav":{"s":0.5,"e":11111111111111111111,"fic":-99999999999999999999}}',
        "reversed-region.json": '{"a.wav":{"s":0.9,"e":0.1},"b.wav":{"s":0.5,"e":0.5}}',
        "duplicate-keys.json": '{"a.wav":{"s":0.1,"s":0.2},"a.wav":{"e":0.3}}',
        "empty-key.json": '{"":{"s":0.1},"a.wav":{"":1}}',
        "escapes.json": '{"a\\u002ewav":{"s":0.2},"b.wav\\u0000":{},"\\ud83c\\udfa4.wav":{},"\\ud800.wav":{},"\\udc00":1,'
                        '"\\"\\\\\\/\\b\\f\\n\\r\\t":0}',
        "bad-escape.json": '{"a.wav":{"s":0.1},"\\x":1,"\\u12":2}',
        "not-an-object.json": "[1,2,3]",
        "a-string.json": '"a.wav"',
        "truncated.json": '{"a.wav":{"s":0.1,"e":0.',
        "trailing-garbage.json": '{"a.wav":{"s":0.1}} {"b.wav":{}}',
        "nested-at-limit.json": deep_ok,
        "nested-past-limit.json": '{"a.wav":{"s":0.1,"x":' + "[" * 20 + "]" * 20 + "}}",
        "brackets-in-strings.json": '{"a.wav":{"s":0.1,"x":"' + "[{" * 40 + '"}}',
        "closers-first.json": "]" * 64 + "[" * 64 + "{}",
        # A single-quoted string (which JUCE's parser takes) holding a double quote hides the nesting after it.
        "single-quote-hides-nesting.json": '{"a.wav":{"s":0.1},"x":\'"\',"y":' + "[" * 20 + "]" * 20 + ',"z":\'"\'}',
        "bom.json": "\ufeff" + '{"a.wav":{"s":0.2}}',
        "nan-tokens.json": '{"a.wav":{"s":NaN,"e":Infinity,"fi":-Infinity}}',
        "comments.json": '{/*x*/"a.wav"://y\n{"s":0.2}}',
        "control-chars.json": '{"a\x01.wav":{"s":0.2},"b.wav":{"s":0.3}}',
        # Numbers written as text (one whose exponent overflows a reader that converts text), and other kinds.
        "numbers-as-text.json": '{"a.wav":{"s":"0.771e3087","e":"0.5","fi":"1e-999999999","fo":"-0","fic":"2",'
                                '"foc":"4"},"b.wav":{"s":true,"e":[0.5],"fi":null,"fo":{"v":1},"fic":false}}',
        "bom-twice.json": "\ufeff\ufeff" + '{"a.wav":{"s":0.2}}',
        "nested-17.json": '{"a.wav":{"s":0.1,"x":' + "[" * 15 + "]" * 15 + "}}",
        "objects-nested-16.json": '{"a.wav":' + '{"k":' * 15 + "1" + "}" * 16,
        "many-names.json": "{" + ",".join('"t%04d.wav":{"s":0.%d}' % (i, i % 10) for i in range(2000)) + "}",
        "wide-entry.json": '{"a.wav":{' + ",".join('"k%d":%d' % (i, i) for i in range(500)) + ',"s":0.3,"e":0.6}}',
        "repeated-names-many.json": "{" + ",".join('"a.wav":{"s":0.%d}' % (i % 10) for i in range(100)) + "}",
        # Just past the most a scan on the message thread reads at once (64 KiB): read on the library thread.
        "past-at-once-limit.json": '{"a.wav":' + entry + "," + ",".join('"t%05d.wav":{"s":0.5}' % i for i in range(3300))
                                   + "}",
    }
    for name, data in {**good, **hostile}.items():
        write("edits", name, data)
    # Broken UTF-8: a lone lead byte that claims a five-byte sequence, a cut sequence, an overlong one.
    write("edits", "utf8-lone-lead-byte.json", b"\xfa")
    write("edits", "utf8-in-key.json", b'{"a\xf0\x9f.wav":{"s":0.2},"b\xc0\xaf.wav":{"s":0.3}}')
    write("edits", "utf16-le-bom.json", '{"a.wav":{"s":0.2}}'.encode("utf-16"))
    write("edits", "utf16-be.json", '{"a.wav":{"s":0.2}}'.encode("utf-16-be"))


# ---- State blobs ---------------------------------------------------------------------------------------------

MAGIC = 0x21324356  # "VC2!": the host's state blob as juce::AudioProcessor::copyXmlToBinary writes it


def blob(text, claimed=None, terminator=b"\0"):
    data = text.encode("utf-8") if isinstance(text, str) else text
    size = len(data) + len(terminator) if claimed is None else claimed
    return struct.pack("<II", MAGIC, size) + data + terminator


def state():
    head = '<?xml version="1.0" encoding="UTF-8"?> '
    params = '<PARAM id="samplerSpeed" value="7"/><PARAM id="bitDepth" value="8"/><PARAM id="mix" value="50"/>'
    small = head + '<PARAMETERS currentPreset="3" stateVersion="2">' + params + "</PARAMETERS>"
    hostile = {
        "small-current.state": blob(small),
        "legacy-noise-key.state": blob('<PARAMETERS><PARAM id="gateNoiseSC" value="1"/></PARAMETERS>'),
        "empty-root.state": blob("<PARAMETERS/>"),
        "size-claims-more.state": blob(small, claimed=0x7FFFFFFF),
        "size-zero.state": blob(small, claimed=0),
        "size-negative.state": blob(small, claimed=0x80000000),
        "no-terminator.state": blob(small, terminator=b""),
        "magic-only.state": struct.pack("<I", MAGIC),
        "wrong-magic.state": struct.pack("<II", 0x12345678, len(small)) + small.encode() + b"\0",
        "plain-xml.state": small,
        "other-root.state": blob('<STATE stateVersion="2">' + params + "</STATE>"),
        "lower-case-root.state": blob('<parameters stateVersion="2">' + params + "</parameters>"),
        "odd-values.state": blob(
            '<PARAMETERS stateVersion="2" currentPreset="-99999999999"><PARAM id="bitDepth" value="nan"/>'
            '<PARAM id="drive" value="inf"/><PARAM id="mix" value="-1e400"/><PARAM id="sampleRate" value="0x10"/>'
            '<PARAM id="gateDelayTime" value=""/><PARAM id="gateDelayTimeR"/><PARAM id="samplerSpeed" value="1e308"/>'
            "</PARAMETERS>"),
        "odd-versions.state": blob('<PARAMETERS stateVersion="99999999999999999999" currentPreset="15">'
                                   '<PARAM id="gateNoiseSC" value="0.5000001"/></PARAMETERS>'),
        "duplicate-ids.state": blob('<PARAMETERS stateVersion="1"><PARAM id="mix" value="10"/><PARAM id="mix" value="90"/>'
                                    '<OTHER id="drive" value="6"/><PARAM id="gateNoiseSC" value="1"/>'
                                    '<PARAM id="gateJitterSC" value="1"/></PARAMETERS>'),
        # A repeated attribute: the migration reads the first value, the parameter tree keeps the last.
        "duplicate-value-attribute.state": blob('<PARAMETERS stateVersion="2"><PARAM id="gateHysteresis" value="3" '
                                                'value="-12"/></PARAMETERS>'),
        "foreign-children.state": blob('<PARAMETERS stateVersion="2" guiScaleUI="1.5"><EXTRA id="x"><DEEP><DEEPER/>'
                                       '</DEEP></EXTRA><PARAM id="mix" value="30">text<![CDATA[<PARAM/>]]></PARAM>'
                                       "</PARAMETERS>"),
        "entities.state": blob('<?xml version="1.0"?><!DOCTYPE PARAMETERS [<!ENTITY a "&#x41;&#65;&amp;">]>'
                               '<PARAMETERS stateVersion="&a;"><PARAM id="m&#105;x" value="&#x35;0"/></PARAMETERS>'),
        "nested-200.state": blob('<PARAMETERS stateVersion="2">' + "<N>" * 200 + "</N>" * 200 + "</PARAMETERS>"),
        "unclosed.state": blob('<PARAMETERS stateVersion="2"><PARAM id="mix" value="30"'),
        "broken-utf8.state": blob(b'<PARAMETERS stateVersion="2"><PARAM id="mi\xfax" value="\xc0\xaf"/></PARAMETERS>'),
        "empty.state": b"",
        # The text ends inside a hexadecimal character reference (JUCE's parser stepped past its end).
        "reference-unended.state": blob("<PARAMETERS>&#x1", terminator=b""),
        "reference-beyond-unicode.state": blob('<PARAMETERS stateVersion="2" x="&#x110000;&#xD800;&#0;"/>'),
        "interface-settings-odd.state": blob('<PARAMETERS stateVersion="2" guiScaleUI="1e9999999999" '
                                             'headerAnim="nan" vaultOpenUI="1e-9999999999" '
                                             'vaultProcessLoop="99999999999999999999"/>'),
    }
    for name, data in hostile.items():
        write("state", name, data)


# ---- Family settings file -------------------------------------------------------------------------------------

SETTINGS_HEADER = '<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n'


def juce_settings(*elements):
    """A settings file as JUCE's PropertiesFile writes it: one element a line, indented by two, CR LF."""
    if not elements:
        return SETTINGS_HEADER + "<PROPERTIES/>\r\n"
    return SETTINGS_HEADER + "<PROPERTIES>\r\n" + "".join("  " + e + "\r\n" for e in elements) + "</PROPERTIES>\r\n"


def juce_value(name, val):
    return '<VALUE name="%s" val="%s"/>' % (name, val)


def settings():
    seen = juce_value("seen_Vt-001", "1")
    # A value that is XML itself, as PropertiesFile writes it: the element on its own lines inside the VALUE.
    window = '<VALUE name="kessel_window">\r\n    <WINDOW x="120" y="80" w="900" h="652"/>\r\n  </VALUE>'
    other_plugin = [juce_value("kessel_%s_%03d" % (kind, i), value)
                    for i in range(120)
                    for kind, value in (("preset", "Tape &amp; Dust %d" % i), ("scale", "1.%d" % (i % 10)))]
    good = {
        "juce-seen.settings": juce_settings(seen),
        "juce-not-seen.settings": juce_settings(juce_value("seen_Vt-001", "0")),
        "juce-empty.settings": juce_settings(),
        "juce-xml-value.settings": juce_settings(window, seen),
        # Another plug-in of the family with many keys, its own briefing flag among them.
        "other-plugin-many-keys.settings": juce_settings(*other_plugin, juce_value("seen_Kv-001", "1"), window),
        # What JUCE writes for text it escapes: every character but letters, digits and some punctuation.
        "juce-escapes.settings": juce_settings(juce_value("kessel_path", "/home/u/Music/&#233;t&#233; &lt;1&gt; &amp; &quot;2&quot;&#10;&#9;"),
                                               juce_value("kessel_emoji", "&#127908;"), seen),
        # A long name: JUCE puts the val attribute on a line of its own.
        "juce-wrapped-attribute.settings": juce_settings(
            '<VALUE name="%s"\r\n         val="1"/>' % ("kessel_" + "x" * 60), seen),
        "empty.settings": "",
        "white-space.settings": " \r\n\t ",
        "self-closed.settings": "<PROPERTIES/>",
        "declaration-only.settings": SETTINGS_HEADER,
    }
    deep = lambda n: "<e>" * n + "</e>" * n
    hostile = {
        # Text followed by a nested element with a child, inside a value (JUCE's single-line writer called strlen on
        # a null pointer for it).
        "text-then-nested-element.settings":
            '<PROPERTIES><VALUE name="x"><a>text<b><c/></b></a></VALUE></PROPERTIES>',
        # A processing instruction followed by text inside an element (JUCE's parser looped for ever).
        "instruction-then-text.settings":
            '<PROPERTIES><VALUE name="seen_Vt-001" val="0"><?x?>text</VALUE></PROPERTIES>',
        "instruction-then-text-other-key.settings":
            '<PROPERTIES><VALUE name="kessel_x" val="0"><?x?>text</VALUE>' + seen + '</PROPERTIES>',
        "duplicate-keys.settings": juce_settings(juce_value("seen_Vt-001", "0"), juce_value("k", "1"),
                                                 juce_value("seen_Vt-001", "1"), juce_value("k", "2"),
                                                 juce_value("seen_Vt-001", "0")),
        "letter-case.settings": juce_settings(juce_value("SEEN_VT-001", "1"), juce_value("seen_vt-001", "1")),
        "referenced-name.settings": '<PROPERTIES><VALUE name="&#x73;een_Vt-00&#49;" val="&#49;"/></PROPERTIES>',
        "odd-values.settings": juce_settings(*[juce_value("seen_Vt-001", v) for v in
                                               ("true", " -7", "+1", "0x1", "4294967296", "", "1e3", "&#48;1")]),
        "single-quotes-and-spaces.settings": "<PROPERTIES >\n<VALUE  val = '1'  name = 'seen_Vt-001' />\n</PROPERTIES >",
        "value-with-content.settings": '<PROPERTIES><VALUE name="seen_Vt-001" val="0">1</VALUE>'
                                       '<VALUE name="c"><![CDATA[<x>]]></VALUE><VALUE name="d" val="1"><!-- c --> </VALUE>'
                                       "</PROPERTIES>",
        "empty-and-missing-names.settings": '<PROPERTIES><VALUE name="" val="1"/><VALUE val="2"/><OTHER name="seen_Vt-001" '
                                            'val="1"/>text<!--c--><?pi?></PROPERTIES>',
        "comments-everywhere.settings": "<!--a--><?xml version='1.0'?><!--b--><PROPERTIES><!--c-->" + seen +
                                        "<!--d--></PROPERTIES><!--e--><?f?>\n",
        "doctype.settings": '<?xml version="1.0"?><!DOCTYPE PROPERTIES [<!ENTITY s "seen_Vt-001">]>'
                            '<PROPERTIES><VALUE name="&s;" val="1"/></PROPERTIES>',
        "unknown-entity.settings": '<PROPERTIES><VALUE name="x" val="&nbsp;"/></PROPERTIES>',
        "reference-zero.settings": '<PROPERTIES><VALUE name="x" val="&#0;"/></PROPERTIES>',
        "reference-surrogate.settings": '<PROPERTIES><VALUE name="x" val="&#xD800;"/></PROPERTIES>',
        "reference-beyond-unicode.settings": '<PROPERTIES><VALUE name="x" val="&#x110000;"/></PROPERTIES>',
        "reference-unended.settings": '<PROPERTIES><VALUE name="x" val="&#x31"/></PROPERTIES>',
        "other-root.settings": '<properties><VALUE name="seen_Vt-001" val="1"/></properties>',
        "unclosed.settings": '<PROPERTIES><VALUE name="seen_Vt-001" val="1"/>',
        "mismatched.settings": '<PROPERTIES><VALUE name="x"><a></b></VALUE></PROPERTIES>',
        "trailing-garbage.settings": juce_settings(seen) + "<PROPERTIES/>",
        "lt-in-attribute.settings": '<PROPERTIES><VALUE name="x" val="<"/></PROPERTIES>',
        "nested-at-limit.settings": '<PROPERTIES><VALUE name="x">' + deep(63) + "</VALUE></PROPERTIES>",
        "nested-past-limit.settings": '<PROPERTIES><VALUE name="x">' + deep(64) + "</VALUE></PROPERTIES>",
        "nested-deep.settings": '<PROPERTIES><VALUE name="x">' + deep(5000) + "</VALUE></PROPERTIES>",
        "huge-value.settings": juce_settings(juce_value("kessel_blob", "A" * 60000), seen),
        # Just under the most a reader reads: the flag would make it larger, so the save fails.
        "just-under-limit.settings": juce_settings(juce_value("kessel_blob", "B" * (65536 - 120))),
        "over-limit.settings": juce_settings(juce_value("kessel_blob", "C" * 65536)),
        "bom.settings": "\ufeff" + juce_settings(seen),
        "bom-twice.settings": "\ufeff\ufeff" + juce_settings(seen),
        "many-attributes.settings": '<PROPERTIES><VALUE ' + " ".join('a%d="%d"' % (i, i) for i in range(3000)) +
                                    ' name="seen_Vt-001" val="1"/></PROPERTIES>',
    }
    for name, data in {**good, **hostile}.items():
        write("settings", name, data)
    write("settings", "broken-utf8.settings", b"<PROPERTIES>\xff")
    write("settings", "overlong-in-name.settings", b'<PROPERTIES><VALUE name="seen\xc0\xdfVt-001" val="1"/></PROPERTIES>')
    write("settings", "surrogate-in-value.settings", b'<PROPERTIES><VALUE name="x" val="\xed\xa0\x80"/></PROPERTIES>')
    write("settings", "nul-inside.settings", b'<PROPERTIES><VALUE name="x\0" val="1"/></PROPERTIES>')
    write("settings", "utf16-le-bom.settings", juce_settings(seen).encode("utf-16"))
    write("settings", "utf16-be.settings", juce_settings(seen).encode("utf-16-be"))
    # PropertiesFile's binary form: its magic, the count, then each name and value with a terminating zero.
    write("settings", "juce-binary.settings", b"PROP" + struct.pack("<i", 1) + b"seen_Vt-001\0" + b"1\0")


# ---- mount table ---------------------------------------------------------------------------------------------


def mount_line(mid, top, parent=1, dev="254:1", root="/", fstype="ext4", source="/dev/vda1", optional="shared:1"):
    """A mountinfo line: the id, the parent's id, the device, the root within the file system, the mount point
    (escaped as the kernel writes it), options, optional fields, the separator, type, source, super options."""
    top = top.encode("utf-8") if isinstance(top, str) else top
    fields = [str(mid).encode(), str(parent).encode(), dev.encode(), root.encode(), top, b"rw,relatime"]
    if optional:
        fields.append(optional.encode())
    fields += [b"-", fstype.encode(), source.encode(), b"rw"]
    return b" ".join(fields) + b"\n"


def mounts():
    desktop = b"".join([
        mount_line(22, "/sys", 27, "0:21", fstype="sysfs", source="sysfs", optional="shared:7"),
        mount_line(23, "/proc", 27, "0:22", fstype="proc", source="proc", optional="shared:13"),
        mount_line(24, "/dev", 27, "0:5", fstype="devtmpfs", source="udev", optional="shared:2"),
        mount_line(25, "/dev/pts", 24, "0:23", fstype="devpts", source="devpts", optional="shared:3"),
        mount_line(26, "/run", 27, "0:24", fstype="tmpfs", source="tmpfs", optional="shared:5"),
        mount_line(27, "/", 1, "254:1", optional="shared:1"),
        mount_line(28, "/sys/kernel/security", 22, "0:6", fstype="securityfs", source="securityfs"),
        mount_line(29, "/dev/shm", 24, "0:25", fstype="tmpfs", source="tmpfs", optional="shared:4"),
        mount_line(31, "/sys/fs/cgroup", 22, "0:27", fstype="cgroup2", source="cgroup2", optional="shared:9"),
        mount_line(45, "/proc/sys/fs/binfmt_misc", 23, "0:36", fstype="autofs", source="systemd-1"),
        mount_line(60, "/boot/efi", 27, "254:2", fstype="vfat", source="/dev/vda2", optional="shared:30"),
        mount_line(62, "/home", 27, "254:3", source="/dev/vda3", optional="shared:32"),
        mount_line(63, "/tmp", 27, "0:40", fstype="tmpfs", source="tmpfs", optional="shared:33"),
        mount_line(70, "/run/user/1000", 26, "0:48", fstype="tmpfs", source="tmpfs", optional="shared:120"),
        mount_line(74, "/run/user/1000/gvfs", 70, "0:50", fstype="fuse.gvfsd-fuse", source="gvfsd-fuse"),
        mount_line(80, "/media/u/My\\040Disk", 27, "8:17", fstype="exfat", source="/dev/sdb1", optional="shared:140"),
        mount_line(81, "/home/u/Music", 62, "8:17", root="/Music", fstype="exfat", source="/dev/sdb1"),
        mount_line(82, "/mnt/nas", 27, "0:52", fstype="nfs4", source="nas:/export", optional=""),
        mount_line(83, "/home/u/Music/Sordel\\040Vault/Captures", 81, "0:53", root="/@captures", fstype="btrfs",
                   source="/dev/sdc1", optional="master:12"),
    ])
    seeds = {
        "desktop.mountinfo": desktop,
        "one-root.mountinfo": mount_line(1, "/", 0),
        "empty.mountinfo": b"",
        "no-final-newline.mountinfo": desktop.rstrip(b"\n"),
        "crlf.mountinfo": desktop.replace(b"\n", b"\r\n"),
        "stacked.mountinfo": mount_line(1, "/") + mount_line(2, "/home") + mount_line(3, "/home") +
        mount_line(4, "/home/u") + mount_line(5, "/home"),
        "escapes.mountinfo": b"".join([
            mount_line(1, "/"),
            mount_line(2, "/home/u/My\\040Music"),
            mount_line(3, "/m/tab\\011here"),
            mount_line(4, "/m/new\\012line"),
            mount_line(5, "/m/back\\134slash"),
            mount_line(6, "/m/\\134040literal"),
            mount_line(7, "/m/not\\08octal\\"),
            mount_line(8, "/m/short\\04"),
            mount_line(9, "/m/nul\\000byte"),
            mount_line(10, "/m/big\\777escape"),
            mount_line(11, "/m/\\303\\274ber"),
            mount_line(12, "/m/deleted\\040(deleted)"),
            mount_line(13, "/m/trailing\\"),
        ]),
        "nul-bytes.mountinfo": mount_line(1, "/") + mount_line(2, b"/home\0/u") + b"3 1 0:1\0 / /x rw - t s rw\n" +
        b"\0\0\0\n" + mount_line(4, "/nul\0"),
        "not-utf8.mountinfo": mount_line(1, "/") + mount_line(2, b"/media/u/\xff\xfe") +
        mount_line(3, b"/m/\xc0\xaf..\xc0\xaf") + mount_line(4, b"/m/\x80\x80") + mount_line(5, b"/m/\xed\xa0\x80") +
        mount_line(6, b"/m/\x4e\xe2\x82\x96" + b"\x96" * 8),
        "odd-fields.mountinfo": b"".join([
            b"\n\n   \n",
            b"x 1 0:1 / /a rw - t s rw\n",
            b"-1 1 0:1 / /b rw - t s rw\n",
            b"007 1 0:1 / /c rw - t s rw\n",
            b"999999999999999999 1 0:1 / /d rw - t s rw\n",
            b"9999999999999999999 1 0:1 / /e rw - t s rw\n",
            b"12 1 0:1 / relative rw - t s rw\n",
            b"13 1 0:1 /\n",
            b"14  1  0:1  /  /f  rw\n",
            b"15\t1\t0:1\t/\t/g\trw\n",
            b"16 1 0:1 / //// rw\n",
            b"17 1 0:1 / /h/// rw\n",
        ]),
        "proc-mounts.mounts": b"/dev/vda1 / ext4 rw,relatime 0 0\nproc /proc proc rw 0 0\n"
        b"/dev/sdb1 /media/u/My\\040Disk exfat rw 0 0\n",
        # a line of a little under a MiB (libFuzzer reads at most 1 MiB of an input) and one of spaces alone
        "huge-line.mountinfo": mount_line(1, "/") + mount_line(2, "/" + "a" * (600 * 1024)),
        "huge-line-of-spaces.mountinfo": b"1 1 0:1 / / rw\n" + b" " * (400 * 1024) + b"\n",
        "long-path.mountinfo": mount_line(1, "/") + mount_line(2, "/d" * 2000) + mount_line(3, "/d" * 1000),
        # 100000 lines, each a mount at the root (10 bytes: the whole table within libFuzzer's 1 MiB)
        "100k-lines.mountinfo": b"".join(b"%d 0 0 / /\n" % (i % 10) for i in range(100000)),
    }
    for name, data in seeds.items():
        write("mounts", name, data)


def product_seeds(program):
    if not os.path.exists(program):
        print(f"{program} not found: the take the vault writes and the saved states are not renewed", file=sys.stderr)
        return
    subprocess.run([program, os.path.join(CORPUS, "takes"), os.path.join(CORPUS, "state")], check=True)


# ---- take names and the user's folders -------------------------------------------------------------------------

def names():
    stems = {
        # Bytes JUCE's decoder overran its buffers on, and the five-byte form it read past U+10FFFF.
        "stray-continuations": b"\x4e\xe2\x82\x96" + b"\x96" * 11,
        "two-byte-then-strays": b"\x74\xc3\xab\x9f\xa9\x9f",
        "five-byte-after-emoji": b"t\xf0\x9f\x8e\xa4 \xf8\x9f\x8e\xa4",
        "six-byte": b"six \xfc\x84\x80\x80\x80\x80",
        "latin1": b"Caf\xe9",
        "latin1-many": b"na\xefve \xe9t\xe9 \xe0 la for\xeat",
        "valid-emoji": "mic 🎤 🎵".encode("utf-8"),
        "valid-accents": "Ünïcødé take".encode("utf-8"),
        "overlong-slash": b"..\xc0\xaf..\xc0\xafescape",
        "overlong-three-byte-slash": b"x\xe0\x80\xafy",
        "overlong-dot": b"\xc0\xae\xc0\xae",
        "lone-high-surrogate": b"hi \xed\xa0\x80",
        "lone-low-surrogate": b"lo \xed\xbf\xbf",
        "surrogates-one-by-one": b"pair \xed\xa0\xbc\xed\xbe\xa4",
        "past-u10ffff": b"far \xf4\x90\x80\x80",
        "cut-sequence": b"cut \xf0\x9f\x8e",
        "ff-fe": b"\xff\xfe",
        "control-characters": b"q \"\\\x01\x1f\x7f",
        "slash": b"a/b",
        "nul": b"a\x00b",
        "dot-dot": b"..",
        "edits-name": b".sordel_edits.json",
        # 255 bytes with ".wav": ASCII, two-byte characters, a four-byte one last, a cut sequence last.
        "long-ascii": b"a" * 251,
        "long-two-byte": "é".encode("utf-8") * 125 + b"x",
        "long-four-byte-last": b"b" * 247 + "🎹".encode("utf-8"),
        "long-cut-last": b"a" * 246 + b"\xe2\x82\xe2\x82\xe2",
        "too-long": b"a" * 252,
    }
    for name, stem in stems.items():
        write("names", "name-" + name, stem)

    values = {
        "plain": b"/home/someone",
        "trailing-slashes": b"//home//someone//",
        "relative": b"relative/home",
        "empty": b"",
        "tilde": b"~",
        "stray-continuations": b"/home/\x4e\xe2\x82\x96" + b"\x96" * 11,
        "two-byte-then-strays": b"/\x74\xc3\xab\x9f\xa9\x9f",
        "five-byte": b"/t\xf0\x9f\x8e\xa4 \xf8\x9f\x8e\xa4",
        "latin1": b"/caf\xe9",
        "overlong-slash": b"/x\xc0\xaf..\xc0\xaf..",
        "lone-surrogate": b"/lone\xed\xa0\x80",
        "dot-dot": b"/a/../b",
        "root-dot-dot": b"/../",
        "dot": b"/./",
        "root": b"/",
        "newline": b"/new\nline",
        "huge": b"/" + b"a" * 3000,
        # JUCE's path parsing looped on these for ever (a double slash after a six-byte lead byte).
        "parse-loop": b"/\x96\xfc\xf8/..\xfc//",
        "parse-loop-overlong": b"/\xf8..//\x96\xc0\xaf",
    }
    for letter, variable in (("H", "home"), ("T", "tmpdir"), ("D", "data-home")):
        for name, value in values.items():
            write("names", "env-" + variable + "-" + name, b"\x00" + letter.encode() + value)

    user_dirs = {
        "xdg-user-dirs": b'# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR="$HOME/Desktop"\n'
                         b'XDG_MUSIC_DIR="$HOME/Tunes"\nXDG_VIDEOS_DIR="$HOME/Videos"\n',
        "unquoted-crlf": b"  XDG_MUSIC_DIR = $HOME/Tunes/ \r\n",
        "single-quotes": b"XDG_MUSIC_DIR='$HOME/caf\xc3\xa9'",
        "first-missing": b'XDG_MUSIC_DIR="$HOME/Gone"\nXDG_MUSIC_DIR="$HOME/Linked"\n',
        "link-loop": b'XDG_MUSIC_DIR="$HOME/Loop"\n',
        "absolute": b'XDG_MUSIC_DIR="/tmp"\n',
        "dot-dot": b'XDG_MUSIC_DIR="$HOME/Tunes/../Tunes"\n',
        "stray-continuations": b'XDG_MUSIC_DIR="$HOME/\x4e\xe2\x82\x96' + b"\x96" * 11 + b'"\n',
        "five-byte": b'XDG_MUSIC_DIR="$HOME/t\xf0\x9f\x8e\xa4 \xf8\x9f\x8e\xa4"\n',
        "overlong-slash": b'XDG_MUSIC_DIR="$HOME\xc0\xafTunes"\n',
        "latin1-line-first": b'XDG_MUSIC_DIR="$HOME/\xe9"\nXDG_MUSIC_DIR="$HOME/Tunes"\n',
        "nul": b'XDG_MUSIC_DIR="$HOME/Tunes\x00"\n\x00\x00\nXDG_MUSIC_DIR="$HOME/Linked"\n',
        "config-home": b'XDG_CONFIG_HOME="$HOME/Tunes"\n',
        "huge": b'XDG_MUSIC_DIR="$HOME/Tunes"\n' + (b"#" + b"x" * 1000 + b"\n") * 70,
    }
    for name, text in user_dirs.items():
        write("names", "user-dirs-" + name, b"\x00U" + text)


def main():
    seeds = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build-fuzz", "fuzz", "sordel_fuzz_seeds")
    takes()
    recovery()
    edits()
    state()
    settings()
    mounts()
    names()
    product_seeds(seeds)
    for kind in ("takes", "recovery", "edits", "state", "settings", "mounts", "names"):
        folder = os.path.join(CORPUS, kind)
        sizes = [os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder)]
        print(f"corpus/{kind}: {len(sizes)} files, largest {max(sizes)} bytes")


if __name__ == "__main__":
    main()
