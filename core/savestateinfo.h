// The summary stored beside a save state ("savestateinfo.json"): a thumbnail of the last
// frame, the part of it that shows the picture, the machine's run time and its cold-start id.
// The thumbnail is written as its own PNG member, "thumbnail.png"; reading does not decode it.
#pragma once

#include <core/serialization.h>

#include <pixmap/pixmap.h>

class QVSaveStateInfo final : public QVSnapExchangeObject<QVSaveStateInfo, "QVSaveStateInfo"> {
public:
    void Exchange(QVSerializer& writer);
    void Exchange(QVDeserializer& reader);

    KQPixmapBuffer mThumbnail;
    float mThumbnailX1 = 0;
    float mThumbnailY1 = 0;
    float mThumbnailX2 = 0;
    float mThumbnailY2 = 0;
    float mThumbnailPixelAspect = 0;
    double mRunTimeSeconds = 0;
    uint32 mColdStartId = 0;
};
