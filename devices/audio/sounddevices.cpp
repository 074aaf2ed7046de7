/*
 * Registers a creation function under a fixed name for each sound add-on; "soundboard" is also the
 * name by which QVSoundBoardEmulator::GetDeviceInfo looks up its definition.
 */
#include <devices/audio/sounddevices.h>

#include <core/devicedefinitions.h>
#include <devices/audio/covox.h>
#include <devices/audio/slightsid.h>
#include <devices/audio/soundboard.h>
#include <machine/music/vgmplayer.h>

void QVBindSoundDeviceFactories() {
    QVBindDeviceFactory("covox", QVCreateDeviceCovox);
    QVBindDeviceFactory("simcovox", QVCreateDeviceSimCovox);
    QVBindDeviceFactory("soundboard", QVCreateDeviceSoundBoard);
    QVBindDeviceFactory("slightsid", QVCreateDeviceSlightSID);
    QVBindDeviceFactory("vgmplayer", QVCreateDeviceVGMPlayer);
}
