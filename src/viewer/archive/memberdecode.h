// Decoding an archive member held in memory, as the viewer shows it: the format found from the
// content, the member's extension naming only those the content cannot tell.
#pragma once

#include <QByteArray>
#include <QString>

namespace orbipix {

class TImagoIO;

// Reads the member's bytes into io's bitmap; false (io's error text set when the reader gave
// one) when nothing could be read. Never raises.
bool DecodeArchiveMember(TImagoIO& io, const QByteArray& bytes, const QString& memberPath);

} // namespace orbipix
