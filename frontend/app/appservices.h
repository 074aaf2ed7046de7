// The simulator's services of the desktop program: the cartridge port and slots, media image
// identification, the SIO bus with the program loaders, fast boot and the math-pack accelerator,
// the disk slots and their drives, sound, input, rewind and the UI's status display. The
// program installs it before it makes its simulator; tests make machines with it to drive the
// program's own services.
#pragma once

class IQVSimulatorServiceFactory;

IQVSimulatorServiceFactory& QVAppGetServiceFactory();
