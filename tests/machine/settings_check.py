#!/usr/bin/python3
"""Checks a settings file written after saving every category into the global profile.

usage: settings_check.py FILE

The global profile's value names must be exactly those the categories list (the debugger's
included), the colour subkeys must hold the colour parameter names, and the five stock profiles
must carry the 32-bit FNV-1 hash of their tags as ids.
"""
import re
import sys

HARDWARE = ["Hardware mode", "PAL mode", "SECAM mode", "Mixed video mode", "Memory mode", "Memory: Axlon size",
            "Memory: Axlon aliasing", "Memory: High banks", "Memory: MapRAM", "Memory: Ultimate1MB",
            "Memory: Floating IO bus", "Memory: Preserve extRAM", "Memory: Cold start pattern",
            "CPU: Allow NMI blocking", "CPU: Allow illegal instructions", "CPU: Shadow ROMs",
            "CPU: Shadow cartridges", "CPU: Chip type", "CPU: Clock multiplier", "GTIA: CTIA mode",
            "GTIA: Defect mode", "Audio: Dual POKEYs enabled"]
FIRMWARE = ["Kernel path", "Kernel type", "Basic path"]
ACCELERATION = ["Cassette: SIO patch enabled", "Cassette: Auto-boot enabled", "Cassette: Auto BASIC boot enabled",
                "Cassette: Auto-rewind enabled", "Cassette: Randomize start position", "Cassette: Turbo mode",
                "Cassette: Polarity mode", "Cassette: Turbo decode mode", "Cassette: FSK speed compensation",
                "Cassette: Crosstalk reduction", "Cassette: Direct sense mode", "Cassette: VBI avoidance enabled",
                "Kernel: Floating-point patch enabled", "Kernel: Fast boot enabled", "Disk: SIO patch enabled",
                "Disk: SIO override detection enabled", "Disk: Burst transfers enabled",
                "Video: Virtual screen width", "Video: Virtual screen height", "Video: Enhanced text mode",
                "Devices: CIO burst transfers enabled", "Devices: SIO burst transfers enabled"] + \
               ["Devices: CIO %s: patch enabled" % c for c in "HPRT"] + \
               ["Devices: SIO patch enabled", "Devices: Accelerate with SIO patch",
                "Devices: Accelerate with PBI patch", "Devices: Use CIO PBI patch"]
DEBUGGING = ["Memory: Randomize on EXE load", "CPU: History enabled", "CPU: Pathfinding enabled", "CPU: Stop on BRK",
             "Debugger: Auto-reload firmware", "Debugger: Auto-load OS ROM symbols",
             "Debugger: Break on EXE run address", "Debugger: Pre-start symbol load mode",
             "Debugger: Post-start symbol load mode", "Debugger: Script auto-load mode",
             "Debugger: Auto-load system symbols", "Debugger: Debug link enabled"]
DEVICES = ["Devices", "Disk: Emulation mode", "Disk: Accurate sector timing"]
STARTUP = ["BASIC enabled", "Console: Keyboard present", "Console: Force self test", "Console: Cartridge switch",
           "System: Power-On Delay"]
BOOT = ["Unload on boot types", "Unload on boot mask", "ExeLoader: Mode", "ExeLoader: Randomize launch delay"]
ENVIRONMENT = ["Pause when inactive", "Auto-reset flags", "Auto-reset flag mask", "Window caption template"]
VIEW = ["Display: Filter mode", "Display: Filter sharpness", "Display: Stretch mode", "Display: Show indicators",
        "Display: Indicator margin", "Display: Auto-hide pointer", "Display: Constrain pointer in full screen",
        "Display: Show target pointer", "Display: Show pad bounds", "Display: Show pad pointers",
        "Display: Custom effect path", "Display: Zoom", "Display: Pan X Offset", "Display: Pan Y Offset",
        "View: Auto-hide menu", "View: Show FPS", "View: Vertical sync", "View: Alt output name",
        "View: 80-column view enabled", "View: 80-column view autoswitching enabled", "GTIA: Artifacting mode",
        "GTIA: PAL phase", "GTIA: Overscan mode", "GTIA: Vertical overscan mode", "GTIA: PAL extended height",
        "GTIA: Frame blending", "GTIA: Linear frame blending", "GTIA: Mono persistence blending", "GTIA: Interlace",
        "GTIA: Deinterlacing mode", "GTIA: Scanlines", "GTIA: Monitor mode", "Disk: Sector counter enabled",
        "Scanline intensity", "ScreenFX: Bloom enable", "ScreenFX: Bloom scanline compensation",
        "ScreenFX: Bloom V2.1 radius", "ScreenFX: Bloom V2 direct intensity", "ScreenFX: Bloom V2 indirect intensity",
        "ScreenFX: Distortion X View Angle", "ScreenFX: Distortion Y Ratio", "ScreenFX: Vignette enable",
        "ScreenFX: Vignette intensity", "ScreenFX: Enable HDR", "ScreenFX: SDR intensity", "ScreenFX: HDR intensity",
        "ScreenFX: Use system SDR intensity", "ScreenFX: Use system SDR intensity as HDR",
        "ScreenFX: Screen mask type", "ScreenFX: Screen mask ccs per dot", "ScreenFX: Screen mask openness",
        "ScreenFX: Screen mask intensity compensation"]
INPUT = ["Mouse: Auto-capture", "Mouse: Use raw input API", "Light Gun: Adjust X 2", "Light Gun: Adjust Y 2",
         "Light Pen: Adjust X 2", "Light Pen: Adjust Y 2", "Light Pen: Noise Mode", "Keyboard: Custom Layout",
         "Keyboard: Raw mode", "Keyboard: Full raw mode", "Keyboard: Arrow key mode", "Keyboard: Layout mode",
         "Keyboard: Allow shift on cold reset", "Keyboard: Enable function keys",
         "Keyboard: Allow input map overlap", "Keyboard: Allow input map modifier overlap",
         "Input: Stick analog dead zone", "Input: Stick digital dead zone", "Input: Stick analog power",
         "Input: Trigger analog dead zone", "Input: Trigger digital dead zone", "Input: Trigger analog power",
         "Input: Allow immediate pot updates", "Input: Allow immediate light pen updates", "Input: Pot noise enabled"]
SPEED = ["Speed: Frame rate modifier", "Speed: Frame rate mode", "Speed: VSync adaptive", "Turbo mode",
         "Speed: Enable rewind recording"]
FULLSCREEN = ["Display: Full screen"]
SOUND = ["Audio: Volume", "Audio: Mute", "Audio: Latency", "Audio: Extra buffer", "Audio: Api",
         "Audio: Show debug info", "Audio: Monitor enabled", "Audio: Scope enabled", "Audio: Downmix stereo to mono",
         "Audio: Non-linear mixing", "Audio: Speaker filter enabled", "Audio: Serial noise enabled",
         "Cassette: Load data as audio", "Disk: Drive sounds", "Audio: Drive sounds volume", "Audio: Covox volume"]
COLOR = ["Preset Tag", "Hue Start", "Hue Range", "Brightness", "Contrast", "Saturation", "Gamma Correction2",
         "Artifact Hue", "Artifact Saturation", "Artifact Sharpness", "Intensity Scale", "Red Shift", "Red Scale",
         "Green Shift", "Green Scale", "Blue Shift", "Blue Scale", "PAL quirks", "Luma ramp mode",
         "Color matching mode"]
TAGS = ["800", "1200XL", "XL", "XEGS", "5200"]


def fnv1(text):
    h = 0x811C9DC5
    for c in text.encode("ascii"):
        h = ((h * 16777619) & 0xFFFFFFFF) ^ c
    return h


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def main():
    keys = {}
    current = None
    with open(sys.argv[1], "rb") as f:
        for raw in f.read().decode("utf-8").split("\r\n"):
            m = re.match(r"^\[(?:User|Shared)\\(?:QuelvanSDL\\)?(.*)\]$", raw)
            if m:
                current = keys.setdefault(m.group(1), {})
                continue
            m = re.match(r'^"((?:[^"\\]|\\.)*)" = (.*)$', raw)
            if m and current is not None:
                current[m.group(1)] = m.group(2)

    app = "Profiles\\"
    expected = HARDWARE + FIRMWARE + ACCELERATION + DEBUGGING + DEVICES + STARTUP + BOOT + ENVIRONMENT + VIEW + \
        INPUT + SPEED + FULLSCREEN + SOUND
    if len(set(expected)) != len(expected):
        fail("the expected lists repeat a name")
    found = keys.get(app + "00000000")
    if found is None:
        fail("no global profile")
    # Names the categories share ("Disk: ..." appear once) are compared as sets.
    missing = sorted(set(expected) - set(found))
    extra = sorted(set(found) - set(expected))
    if missing or extra:
        fail("missing %s, unexpected %s" % (missing, extra))
    for standard in ("NTSC", "PAL"):
        names = keys.get(app + "00000000\\Colors\\" + standard)
        if names is None or sorted(names) != sorted(COLOR):
            fail("colour set %s holds %s" % (standard, names))
    if list(keys.get(app + "00000000\\Colors", {})) != ["Use separate color profiles"]:
        fail("Colors key")

    defaults = keys.get(app + "Defaults", {})
    for tag in TAGS:
        want = fnv1(tag)
        if int(defaults.get(tag, "-1"), 0) & 0xFFFFFFFF != want:
            fail("default %s is %s, FNV-1 gives %08X" % (tag, defaults.get(tag), want))
        if app + "%08X" % want not in keys:
            fail("no profile key for %s" % tag)
    print("ok")


main()
