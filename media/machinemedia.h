// The media layer's side of the machine's media loading: identifying files through the image
// loaders, and the properties of cartridge and program images that decide where they go. A
// service factory of the machine hands it out (IQVSimulatorServiceFactory::
// CreateMediaImageServices).
#pragma once

#include <machine/simservices.h>

// A new object; the caller owns it.
IQVMediaImageServices* QVCreateMediaImageServices();
