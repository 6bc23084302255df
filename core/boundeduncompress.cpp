#include "core/boundeduncompress.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>

namespace {

constexpr int headerSize = 4;
constexpr int chunkSize = 16 * 1024;

} // namespace

QByteArray boundedUncompress(const QByteArray &data, int maxSize)
{
    if (data.size() <= headerSize || maxSize < 0)
        return QByteArray();
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint32 declared = qFromBigEndian<quint32>(bytes);
    if (declared > quint32(maxSize))
        return QByteArray();

    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK)
        return QByteArray();
    stream.next_in = const_cast<Bytef *>(bytes + headerSize);
    stream.avail_in = uInt(data.size() - headerSize);

    // Grow in chunks as the stream produces output, so that a forged length
    // costs nothing, and stop as soon as the output passes the cap.
    QByteArray result;
    int status = Z_OK;
    while (status == Z_OK) {
        const int used = result.size();
        const int room = int(std::min<qint64>(chunkSize, qint64(maxSize) + 1 - used));
        if (room <= 0)
            break;
        result.resize(used + room);
        stream.next_out = reinterpret_cast<Bytef *>(result.data() + used);
        stream.avail_out = uInt(room);
        // Z_OK means progress was made; anything but Z_OK or Z_STREAM_END
        // (corrupt data, input ending before the stream) ends the loop.
        status = inflate(&stream, Z_NO_FLUSH);
        result.resize(used + room - int(stream.avail_out));
    }
    const bool complete = status == Z_STREAM_END && result.size() <= maxSize;
    inflateEnd(&stream);
    return complete ? result : QByteArray();
}
