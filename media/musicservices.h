// The music files' players for the simulator's media routing: a SAP file becomes the built-in
// player executable, a VGM file feeds the VGM player device while its front-end program runs.
#pragma once

class IQVImage;
class IQVVGMPlayer;

// The player executable for a SAP image (a program image with one reference); throws
// KQException when the file cannot be converted.
IQVImage* QVConvertSAPImageToExecutable(IQVImage& sap);

// A VGM player over a new VGM player device.
IQVVGMPlayer* QVCreateVGMPlayerService();
