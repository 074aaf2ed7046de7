#include <devices/storage/hdvirtsdfs.h>

#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <media/disk/diskimage.h>
#include <sio/diskvirtualfolder.h>

QVBlockDeviceVirtSDFS::QVBlockDeviceVirtSDFS() : QVBlockDeviceDiskAdapter(kSectorCountWithoutImage) {
    mbSaveStateAgnostic = true;
}

void QVBlockDeviceVirtSDFS::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("hdvirtsdfs");
}

void QVBlockDeviceVirtSDFS::GetSettings(QVPropertySet& settings) {
    settings.SetString("path", mPath.c_str());
}

bool QVBlockDeviceVirtSDFS::SetSettings(const QVPropertySet& settings) {
    const wchar_t* path = settings.GetString("path", L"");
    if (mPath == path)
        return true;
    mPath = path;
    return false;
}

void QVBlockDeviceVirtSDFS::Init() {
    SetImage(nullptr);
    if (mPath.empty())
        return;
    IQVDiskImage* image = nullptr;
    QVMountDiskImageVirtualFolderSDFS(mPath.c_str(), 512, 0, &image);
    SetImage(image);
    image->Release();
}

bool QVCreateDeviceBlockDevVirtSDFS(const QVPropertySet& settings, IQVDevice** device) {
    kqrefptr<QVBlockDeviceVirtSDFS> p(new QVBlockDeviceVirtSDFS);
    p->SetSettings(settings);
    *device = p.release();
    return true;
}
