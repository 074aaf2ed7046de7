#!/usr/bin/python3
"""Small faulty custom-device descriptions, one for each message the device's handlers report.

Each case is written with a marker (the section sign) at the place the error is reported: just
after the first token of the offending value (or of the data object, for absent and unexpected
members), or just after the last token the compiler has read when the handler reports through
the compiler itself. The marker is taken out, and the line and column (1-based, columns in bytes)
computed from where it stood. Prints one case a line: the line, the column, the message and the
text, the last two as hexadecimal UTF-8, separated by spaces.
"""

MARK = "\u00a7"

SEG = "Segment seg: { size: 1024 };\n"
PBI = "PBIDevice pbi: { device_id: 1 };\n"
NET = 'option "network": { port: 2000 };\n'

CASES = [
    # Options.
    ('option "name": 5' + MARK + ";", "Option 'name' must be a string"),
    ('option "network": 5' + MARK + ";", "Option 'network' must be a data object"),
    ('option "network": {' + MARK + " };", "Required member 'port' not found"),
    ('option "network": { port: -' + MARK + "1 };", "Value out of range"),
    ('option "network": { port: 1023' + MARK + " };", "Invalid network port (not in 1024-49150)."),
    ('option "network": { port: 49151' + MARK + " };", "Invalid network port (not in 1024-49150)."),
    ('option "network": {' + MARK + " port: 2000, host: 1 };", "Unexpected member 'host'"),
    ('option "colour": 1' + MARK + ";", "Unknown option 'colour'"),
    # Events.
    ('event "frame": function { };' + MARK, "Unknown event 'frame'"),
    ('event "vblank": function { };\nevent "vblank": function { };' + MARK, "Event 'vblank' already bound"),
    # Threads and conditions.
    ("Thread t: 1;" + MARK, "Thread object does not take initializers"),
    ("Condition c: {}" + MARK + ";", "Condition object does not take initializers"),
    # Member parser.
    ("Segment s: {" + MARK + " };", "Required member 'size' not found"),
    ('Segment s: { size: "a' + MARK + '" };', "Integer expected"),
    ("Segment s: { size: -" + MARK + "4 };", "Negative integer not allowed"),
    ("Segment s: {" + MARK + " size: 4, colour: 1 };", "Unexpected member 'colour'"),
    ('SoundParams p: { looping: "y' + MARK + '" };', "Boolean expected"),
    ('VideoOutput v: { display_name: 5' + MARK + " };", "String expected"),
    # Segments.
    ("Segment s;" + MARK, "Segment object must be initialized"),
    ("Segment s: 5;" + MARK, "Segment initializer is not an object."),
    ("Segment s: { size: 268435457 }" + MARK + ";", "Total segment size is too large."),
    ("Segment a: { size: 268435456 };\nSegment b: { size: 1 }" + MARK + ";", "Total segment size is too large."),
    ("Segment s: { size: 2, init_pattern: [1, 2, 3] }" + MARK + ";", "Init pattern is larger than the segment size."),
    ("Segment s: { size: 3, init_pattern_word: [1, 2] }" + MARK + ";", "Init pattern is larger than the segment size."),
    ('Segment s: { size: 4, persistence: "forever" }' + MARK + ";", "Unknown segment persistence mode."),
    ("Segment s: { size: 4, persistence: 1" + MARK + " };", "Value out of range"),
    ('Segment s: {' + MARK + ' size: 4, init_pattern: 1, init_pattern_word: [1] };', "Unexpected member 'init_pattern_word'"),
    ("Segment s: {" + MARK + " size: 4, source_offset: 1 };", "Unexpected member 'source_offset'"),
    # Byte and word blobs.
    ('Segment s: { size: 4, init_pattern: "' + MARK + '" };', "String cannot be empty"),
    ("Segment s: { size: 4, init_pattern: [" + MARK + "] };", "Array cannot be empty"),
    ('Segment s: { size: 4, init_pattern: ["x' + MARK + '"] };', "Integer expected"),
    ("Segment s: { size: 4, init_pattern: [300" + MARK + "] };", "Value out of range"),
    ("Segment s: { size: 4, init_pattern: [-" + MARK + "129] };", "Value out of range"),
    ("Segment s: { size: 4, init_pattern: 300" + MARK + " };", "Value out of range."),
    ("Segment s: { size: 4, init_pattern: -" + MARK + "1 };", "Value out of range"),
    ("Segment s: { size: 4, init_pattern_word: 1" + MARK + " };", "Array expected"),
    ("Segment s: { size: 4, init_pattern_word: [" + MARK + "] };", "Array cannot be empty"),
    ("Segment s: { size: 4, init_pattern_word: [65536" + MARK + "] };", "Value out of range"),
    # Source files.
    ("Segment s: { size: 4, source: 1" + MARK + " };", "Value out of range"),
    ('Segment s: { size: 4, source: "../rom.bin' + MARK + '" };',
     "Source file must be a local filename with no directory component."),
    ('Segment s: { size: 4, source: "sub/rom.bin' + MARK + '" };',
     "Source file must be a local filename with no directory component."),
    ('Segment s: { size: 4, source: "c:rom.bin' + MARK + '" };',
     "Source file must be a local filename with no directory component."),
    # Controller ports.
    ("ControllerPort p;" + MARK, "ControllerPort object must be initialized."),
    ("ControllerPort p: -" + MARK + "1;", "Value out of range"),
    ("ControllerPort p: 4" + MARK + ";", "Invalid controller port index."),
    ("ControllerPort p: 1;\nControllerPort q: 1" + MARK + ";", "Controller port is already bound."),
    # PBI device.
    ("PBIDevice p;" + MARK, "PBIDevice object requires initialization"),
    ("PBIDevice p: { device_id: 3" + MARK + " };", "PBI device ID must be a power of two byte value."),
    ("PBIDevice p: { device_id: 256" + MARK + " };", "PBI device ID must be a power of two byte value."),
    ('PBIDevice p: { device_id: 1, has_irq: "y' + MARK + '" };', "Expected boolean value"),
    (PBI + "PBIDevice q: { device_id: 2 }" + MARK + ";", "PBI device already defined"),
    # Images.
    ("Image i;" + MARK, "Image object requires initialization"),
    ("Image i: { width: 0, height: 4 }" + MARK + ";", "Width or height cannot be zero"),
    ("Image i: { width: 65537, height: 1 }" + MARK + ";", "Image width or height cannot exceed 65536"),
    ("Image i: { width: 2049, height: 2048 }" + MARK + ";", "Image exceeds size limit of 4M pixels"),
    # Video outputs.
    ("VideoOutput v;" + MARK, "VideoOutput object requires initialization"),
    ('VideoOutput v: { display_name: "V", composite: 1' + MARK + " };", "Expected script function"),
    # Sounds and their parameters.
    ("Sound s;" + MARK, "Sound object requires initialization"),
    ("Sound s: { source_file: 1" + MARK + " };", "String expected"),
    ("SoundParams p: { pan: -" + MARK + "101 };", "Sound panning value must be in range [-100, +100]"),
    ("SoundParams p: { volume: 101" + MARK + " };", "Sound volume value must be in range [0, 100]"),
    ("SoundParams p: { rate: 9" + MARK + " };", "Sound rate value must be in range [10, 1000]"),
    # Serial and printer ports.
    ("SerialPort a;\nSerialPort b;" + MARK, "Only one serial port can be defined"),
    ("PrinterPort a;\nPrinterPort b;" + MARK, "Only one printer port can be defined"),
    ("PrinterPort a: {" + MARK + " x: 1 };", "Unexpected member 'x'"),
    # Memory layers.
    ("MemoryLayer m;" + MARK, "Memory layer must be initialized with a data object."),
    ("MemoryLayer m: 1" + MARK + ";", "Memory layer must be initialized with a data object."),
    ('MemoryLayer m: { address: $1080' + MARK + ', size: 256, control: [], name: "m" };', "Memory layer address is invalid."),
    ('MemoryLayer m: { address: $FF00, size: 512' + MARK + ', control: [], name: "m" };', "Memory layer size is invalid."),
    ('MemoryLayer m: { address: $8000, size: 128' + MARK + ', control: [], name: "m" };', "Memory layer size is invalid."),
    ('MemoryLayer m: { address: $8000, size: 256, auto_enable: "always' + MARK + '", control: [], name: "m" };',
     "Unsupported memory layer auto-enable mode"),
    ('MemoryLayer m: { address: $8000, size: 256, auto_enable: 1' + MARK + ', control: [], name: "m" };', "Value out of range"),
    ('MemoryLayer m: { address: $8000, size: 256, auto_pbi: "y' + MARK + '", control: [], name: "m" };', "Expected boolean value"),
    ('MemoryLayer m: { address: $D800, size: 256, auto_pbi: 1' + MARK + ', control: [], name: "m" };',
     "pbi_device must be declared for auto_pbi layers"),
    (PBI + 'MemoryLayer m: { address: $D800, size: 256, auto_enable: "osrom", auto_pbi: 1' + MARK + ', control: [], name: "m" };',
     "Cannot use both auto_enable and auto_pbi"),
    ('MemoryLayer m: { address: $8000, size: 256, priority: "top' + MARK + '", control: [], name: "m" };',
     "Unsupported memory layer priority mode"),
    ('MemoryLayer m: { address: $8000, size: 256, control: 1' + MARK + ', name: "m" };', "Control item was not an object."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [' + MARK + '], name: "m" };', "No address bindings were specified."),
    ('MemoryLayer m: {' + MARK + ' address: $8000, size: 256, name: "m" };', "Memory layer must have a 'control' or 'segment' member."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "r", data: 1 }], cart_mode: "middle'
     + MARK + '", name: "m" };', "Invalid cartridge mode."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "r", data: 1 }], cart_mode: 1'
     + MARK + ', name: "m" };', "Value out of range"),
    ('MemoryLayer m: { address: $9000, size: $800, control: [{ address: $9000, mode: "r", data: 1 }], cart_mode: "auto'
     + MARK + '", name: "m" };', "Cannot use 'auto' mode as memory layer address range does not map to a cartridge region."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "r", data: 1 }], name: 5' + MARK + ' };',
     "String expected"),
    ('MemoryLayer m: {' + MARK + ' address: $8000, size: 256, control: [{ address: $8000, mode: "r", data: 1 }] };',
     "Required member 'name' not found"),
    # Segment mappings.
    (SEG + 'MemoryLayer m: { address: $8000, size: 256, segment: { source: 1' + MARK + ', mode: "r" }, name: "m" };',
     "'source' must be a Segment object"),
    (SEG + 'MemoryLayer m: { address: $8000, size: 256, segment: { source: seg, offset: 128' + MARK + ', mode: "r" }, name: "m" };',
     "Source segment offset is invalid."),
    (SEG + 'MemoryLayer m: { address: $8000, size: 256, segment: { source: seg, mode: "x' + MARK + '" }, name: "m" };',
     "Invalid access mode."),
    (SEG + 'MemoryLayer m: { address: $8000, size: 256, segment: { source: seg, mode: 1' + MARK + ' }, name: "m" };',
     "Value out of range"),
    (SEG + 'MemoryLayer m: { address: $8000, size: 512, segment: {' + MARK + ' source: seg, offset: 768, mode: "r" }, name: "m" };',
     "Reference to 512 bytes at offset 768 extends outside of source segment of 1024 bytes."),
    (SEG + 'MemoryLayer m: { address: $8000, size: 256, segment: {' + MARK + ' source: seg, mode: "r", size: 1 }, name: "m" };',
     "Unexpected member 'size'"),
    # Bindings.
    ('MemoryLayer m: { address: $8000, size: 256, control: [1' + MARK + '], name: "m" };', "Binding item was not an object."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "x' + MARK + '", data: 1 }], name: "m" };',
     "Invalid binding mode."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: -' + MARK + '1, mode: "r", data: 1 }], name: "m" };',
     "Value out of range"),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{' + MARK + ' address: $80FF, size: 2, mode: "r", data: 1 }], name: "m" };',
     "Binding address is outside of the memory layer."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, size: 4, mode: "r", data: 1 },'
     ' {' + MARK + ' address: $8003, mode: "r", data: 2 }], name: "m" };',
     "Address conflict between two read bindings in the same layer."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, size: 4, mode: "w", action: "block" },'
     ' {' + MARK + ' address: $8002, mode: "rw", action: "block" }], name: "m" };',
     "Address conflict between two write bindings in the same layer."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{' + MARK + ' address: $8000, mode: "r" }], name: "m" };',
     "No binding type specified; expected one of: data, action, variable, script, or copy_from."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "w", data: 1' + MARK + ' }], name: "m" };',
     "Data bindings can only be read-only."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, size: 4, mode: "r", data: [' + MARK + '1, 2, 3] }], name: "m" };',
     "Data must either be a single byte or the same size as the memory layer."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "r", action: "block' + MARK + '" }], name: "m" };',
     "Block bindings can only be write-only."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "r", action: "network' + MARK + '" }], name: "m" };',
     "Cannot use a network binding with no network connection set up."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "w", action: "sing' + MARK + '" }], name: "m" };',
     "Unknown action type."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "w", action: 1' + MARK + ' }], name: "m" };',
     "Value out of range"),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "r", variable: "nope' + MARK + '" }], name: "m" };',
     "Variable not defined."),
    ('const int k = 1;\nMemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "r", variable: "k'
     + MARK + '" }], name: "m" };', "Variable must be of integer type for address binding."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "r", script: 1' + MARK + ' }], name: "m" };',
     "Expected script function"),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "r", script: function { return 1; },'
     ' debug_script: 2' + MARK + ' }], name: "m" };', "Expected script function"),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{' + MARK + ' address: $8000, mode: "w", script: function { },'
     ' debug_script: function { return 1; } }], name: "m" };', "Unexpected member 'debug_script'"),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, size: 2, mode: "r", copy_from: $80FF'
     + MARK + ' }], name: "m" };', "Binding copy source is outside of memory layer."),
    ('MemoryLayer m: { address: $8000, size: 256, control: [{ address: $8000, mode: "r", copy_from: $7000'
     + MARK + ' }], name: "m" };', "Binding copy source is outside of memory layer."),
    # SIO devices.
    ("SIODevice d;" + MARK, "SIODevice object must be initialized."),
    ("SIODevice d: 1" + MARK + ";", "SIODevice initializer must be an object."),
    ("SIODevice d: { device_id: 256" + MARK + ", commands: [] };", "Invalid SIO device ID."),
    ("SIODevice d: { device_id: 255, device_count: 2" + MARK + ", commands: [] };", "Invalid SIO device ID range."),
    ("SIODevice d: { device_id: 1, device_count: -" + MARK + "1, commands: [] };", "Value out of range"),
    ('SIODevice d: { device_id: 1, allow_accel: "n' + MARK + '", commands: [] };', "Expected boolean value"),
    ("SIODevice d: {" + MARK + " device_id: 1 };", "SIO device requires commands array."),
    ("SIODevice d: { device_id: 1, commands: 1" + MARK + " };", "SIO device requires commands array."),
    ("SIODevice d: { device_id: $31, device_count: 4, commands: [] };\nSIODevice e: {" + MARK + " device_id: $34, commands: [] };",
     "SIO device already defined."),
    ("SIODevice d: { device_id: 1, commands: [1" + MARK + "] };", "Expected data object"),
    ("SIODevice d: { device_id: 1, commands: [{ id: -" + MARK + "1 }] };", "Value out of range"),
    ("SIODevice d: { device_id: 1, commands: [{ id: 256" + MARK + " }] };", "Invalid SIO command ID."),
    ('SIODevice d: { device_id: 1, commands: [{ id: "all' + MARK + '" }] };', "Value out of range"),
    ("SIODevice d: { device_id: 1, commands: [{ id: 1 }, {" + MARK + " id: 1 }] };",
     "Conflicting command ID in SIO device command list."),
    ('SIODevice d: { device_id: 1, commands: [{ id: "default" }, {' + MARK + " id: $52 }] };",
     "Conflicting command ID in SIO device command list."),
    ("SIODevice d: { device_id: 1, commands: [{ id: 1, copy_from: 256" + MARK + " }] };", "Invalid source command ID."),
    ("SIODevice d: { device_id: 1, commands: [{ id: 1, copy_from: 2" + MARK + " }] };", "Source command is not defined."),
    ('SIODevice d: { device_id: 1, commands: [{ id: 1, allow_accel: "n' + MARK + '" }] };', "Expected boolean value"),
    ("SIODevice d: { device_id: 1, commands: [{ id: 1, script: 5" + MARK + " }] };", "Expected script function"),
    ("SIODevice d: { device_id: 1, commands: [{" + MARK + " id: 1, auto_transfer: [1], script: function { } }] };",
     "Unexpected member 'script'"),
    ("SIODevice d: { device_id: 1, commands: [{ id: 2 }, {" + MARK + " id: 1, copy_from: 2, auto_transfer: [1] }] };",
     "Unexpected member 'auto_transfer'"),
    ('SIODevice d: { device_id: 1, commands: [{ id: 1, auto_transfer: { segment: 1' + MARK + ', mode: "read", length: 1 } }] };',
     "'segment' member must be set to an object of type Segment"),
    (SEG + 'SIODevice d: { device_id: 1, commands: [{ id: 1, auto_transfer: {' + MARK + ' segment: seg, mode: "both", length: 1 } }] };',
     "Unknown auto-transfer mode."),
    (SEG + 'SIODevice d: { device_id: 1, commands: [{ id: 1, auto_transfer: { segment: seg, mode: 1' + MARK + ', length: 1 } }] };',
     "Value out of range"),
    (SEG + 'SIODevice d: { device_id: 1, commands: [{ id: 1, auto_transfer: {' + MARK + ' segment: seg, mode: "read", length: 8193 } }] };',
     "Invalid transfer length (must be 1-8192 bytes)."),
    (SEG + 'SIODevice d: { device_id: 1, commands: [{ id: 1, auto_transfer: {' + MARK + ' segment: seg, mode: "read", offset: 1000, length: 25 } }] };',
     "Offset/length specifies range outside of segment."),
    (SEG + 'SIODevice d: { device_id: 1, commands: [{ id: 1, auto_transfer: { segment: seg, mode: "read", offset: -' + MARK + '1, length: 1 } }] };',
     "Value out of range"),
]


def position(text, offset):
    line = text.count("\n", 0, offset) + 1
    start = text.rfind("\n", 0, offset) + 1
    return line, offset - start + 1


def main():
    for marked, message in CASES:
        # A string is one token: the place is after its closing quote.
        marked = marked.replace(MARK + '"', '"' + MARK)
        offset = marked.index(MARK)
        text = marked.replace(MARK, "")
        line, column = position(text, offset)
        print(line, column, message.encode().hex(), text.encode().hex())


if __name__ == "__main__":
    main()
