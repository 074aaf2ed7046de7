#!/usr/bin/env python3
"""Builds the JSON fixture of serialization_test.cpp with python's json module.

Run from anywhere: python3 make_fixtures.py. The file is written next to this script.

pokey_state.json is an object graph as the save-state package stores it: "objects" lists the
records, the first one being the root; a reference is the 1-based number of a record. Member
names and order are those of the POKEY records' Exchange.
"""

import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))

POKEY = {
    "_type": "QVSaveStatePokey",
    "audf": [0x10, 0x20, 0x30, 0x40],
    "audc": [0xA1, 0xA2, 0xA3, 0xA4],
    "audctl": 0x50,
    "irqen": 0xC0,
    "irqst": 0xF7,
    "skctl": 0x13,
    "skstat": 0xFF,
    "allpot": 0x5A,
    "kbcode": 0x3F,
    "pot": [1, 2, 3, 4, 5, 6, 7, 228],
    "internal_state": 2,
    "stereo_pair": 0,
}

INTERNAL = {
    "_type": "QVSaveStatePokeyInternal",
    "clock15_offset": 7,
    "clock64_offset": 21,
    "poly9_offset": 89,
    "poly17_offset": 131070,
    "polyoff_offset": 123456,
    "timer_counters": [1, 256, 40, 17],
    "timer_borrow_counters": [0, 1, 2, 3],
    "two_tone_reset_counters": [5, 6],
    "serin_counter": 9,
    "serin_shift_register": 0x55,
    "serin_deferred_load": True,
    "serin_waiting_for_start_bit": False,
    "serout_event_time": 1000000,
    "serout_counter": 4,
    "serout_shift_register": 0xAA,
    "serout_valid": True,
    "serout_shift_valid": True,
    "pot_charge_levels": [0, 10, 20, 30, 40, 50, 60, 70],
    "pot_master_counter": 114,
    "pot_scan_active": True,
    "trace_byte_index": 3,
    "renderer_poly4_offset": 14,
    "renderer_poly5_offset": 30,
    "renderer_poly9_offset": 510,
    "renderer_poly17_offset": 65536,
    "output_flip_flops": 0x15,
}


def main():
    doc = {"type": "QVSaveStatePokey", "objects": [POKEY, INTERNAL]}
    with open(os.path.join(HERE, "pokey_state.json"), "w", encoding="utf-8", newline="\n") as f:
        json.dump(doc, f, indent="\t")
        f.write("\n")


if __name__ == "__main__":
    main()
