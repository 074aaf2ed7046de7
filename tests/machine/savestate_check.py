#!/usr/bin/python3
"""Checks a machine save-state package with python's own zip and JSON readers.

usage: savestate_check.py FILE MEMORY_SIZE CPU_TYPE

The package must pass the zip test, hold the two documents and "memory.bin" of the given size,
and its root record must list the members of the machine's save state in their order, with
the chip records of their types.
"""
import json
import sys
import zipfile

ROOT_ORDER = [
    "version", "program_info", "sim_run_time_seconds", "real_run_time_seconds", "cold_start_id",
    "hardware_mode", "memory_mode", "video_standard", "internal_basic", "memory", "xmem_portb_mask",
    "xmem_antic_banking", "xmem_aliasing", "cpu_type", "cpu_multiplier", "cpu", "antic", "pokey",
    "gtia", "pia", "stereo", "mapram", "os_rom", "internal_basic_rom", "cart", "cart2", "disk_drives",
    "sio_manager", "u1mb", "device_states", "high_memory", "high_addressing_enabled", "axlon_memory",
    "axlon_aliasing_enabled", "front_end",
]
OPTIONAL = {"cart", "cart2", "u1mb", "high_memory", "axlon_memory", "front_end", "os_rom",
            "internal_basic_rom"}
CHIP_TYPES = {"cpu": "QVSaveStateCPU", "antic": "QVSaveStateAntic", "pokey": "QVSaveStatePokey",
              "gtia": "QVSaveStateGtia", "pia": "QVSaveStatePia",
              "os_rom": "QVSaveStateFirmwareReference",
              "internal_basic_rom": "QVSaveStateFirmwareReference",
              "memory": "QVSaveStateMemoryBuffer", "device_states": "QVSaveStateDeviceManager"}


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def main():
    path, memory_size, cpu_type = sys.argv[1], int(sys.argv[2], 0), sys.argv[3]
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            fail("corrupt member " + bad)
        names = set(z.namelist())
        for name in ("savestate.json", "savestateinfo.json", "memory.bin"):
            if name not in names:
                fail("missing member " + name)
        if z.getinfo("memory.bin").file_size != memory_size:
            fail("memory.bin holds %d bytes, expected %d" % (z.getinfo("memory.bin").file_size, memory_size))
        doc = json.loads(z.read("savestate.json"))
        info = json.loads(z.read("savestateinfo.json"))

    objects = doc["objects"]
    root = objects[0]
    if root.get("_type") != "QVSaveState":
        fail("root type " + str(root.get("_type")))
    keys = [k for k in root if k != "_type"]
    expected = [k for k in ROOT_ORDER if k in root or k not in OPTIONAL]
    if keys != expected:
        fail("root members %s, expected %s" % (keys, expected))
    if root["version"] != 1 or root["program_info"] != "Quelvan dev [prerelease]":
        fail("version or program_info")
    if root["cpu_type"] != cpu_type:
        fail("cpu_type " + root["cpu_type"])
    for member, type_name in CHIP_TYPES.items():
        if member not in root:
            continue
        ref = root[member]
        if not isinstance(ref, int) or ref < 1 or objects[ref - 1].get("_type") != type_name:
            fail("%s does not reference a %s" % (member, type_name))
    memory = objects[root["memory"] - 1]
    if memory.get("_path") != "memory.bin":
        fail("memory record is not packaged as memory.bin")
    if not isinstance(root["disk_drives"], list):
        fail("disk_drives is not an array")
    if info["objects"][0].get("_type") != "QVSaveStateInfo":
        fail("info root type")
    for member in ("run_time_seconds", "cold_start_id", "thumbnail_pixel_aspect"):
        if member not in info["objects"][0]:
            fail("info lacks " + member)
    print("ok")


main()
