// The services the desktop program hands the simulator (its service factory) and the device
// layer (the clipboard and the other front-end services of the device commands).
#pragma once

class IQVDeviceUIServices;
class IQVSimulatorServiceFactory;

// The cartridge port and slots, media identification, the SIO bus with the program loaders,
// fast boot and the math-pack accelerator, the disk slots and their drives, the cassette deck,
// sound with its level monitors, input, the status display, rewind and the host timers.
IQVSimulatorServiceFactory& QVAppGetServiceFactory();

// The clipboard through SDL; the disk explorer answers that it is not available yet; no disk
// image is mounted on this host.
IQVDeviceUIServices& QVAppGetDeviceUIServices();
