#include "delta/zstdpatch.h"

#include <zstd.h>

#include <QVector>

namespace {

// Bytes of the new file written at a time.
const size_t outputChunkSize = ZSTD_DStreamOutSize();

} // namespace

struct PatchingDevice::Stream
{
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx *)> context { ZSTD_createDCtx(),
                                                                  ZSTD_freeDCtx };
    QVector<char> output;
};

PatchingDevice::PatchingDevice(const QByteArray &base, QIODevice *target, qint64 maxSize,
                               QObject *parent)
    : QIODevice(parent)
    , m_stream(std::make_unique<Stream>())
    , m_target(target)
    , m_maxSize(maxSize)
{
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_stream->output.resize(int(outputChunkSize));
    ZSTD_DCtx *d = m_stream->context.get();
    // The window bound keeps a frame from asking for more memory than a
    // patch of the largest file needs.
    if (!d || ZSTD_isError(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, Delta::maxWindowLog))
        || ZSTD_isError(ZSTD_DCtx_refPrefix(d, base.constData(), size_t(base.size()))))
        fail(QStringLiteral("zstd cannot start the patch"));
}

PatchingDevice::~PatchingDevice() = default;

bool PatchingDevice::fail(const QString &problem)
{
    if (m_problem.isEmpty())
        m_problem = problem;
    return false;
}

qint64 PatchingDevice::readData(char *, qint64)
{
    return -1;
}

qint64 PatchingDevice::writeData(const char *data, qint64 maxSize)
{
    if (!m_problem.isEmpty())
        return -1;
    if (m_frameEnded && maxSize > 0) {
        fail(QStringLiteral("the patch holds data after its end"));
        return -1;
    }
    ZSTD_inBuffer input { data, size_t(maxSize), 0 };
    bool outputFull = true;
    // Until all of the input is taken and zstd has nothing more to give.
    while (!m_frameEnded && (input.pos < input.size || outputFull)) {
        ZSTD_outBuffer output { m_stream->output.data(), size_t(m_stream->output.size()), 0 };
        const size_t hint = ZSTD_decompressStream(m_stream->context.get(), &output, &input);
        if (ZSTD_isError(hint)) {
            fail(QStringLiteral("the patch does not apply: %1")
                         .arg(QString::fromLatin1(ZSTD_getErrorName(hint))));
            return -1;
        }
        m_written += qint64(output.pos);
        if (m_written > m_maxSize) {
            fail(QStringLiteral("the patch makes more than %1 bytes").arg(m_maxSize));
            return -1;
        }
        if (output.pos > 0
            && m_target->write(m_stream->output.constData(), qint64(output.pos))
                    != qint64(output.pos)) {
            fail(QStringLiteral("cannot write the patched file"));
            return -1;
        }
        outputFull = output.pos == output.size;
        m_frameEnded = hint == 0;
    }
    if (input.pos < input.size) {
        fail(QStringLiteral("the patch holds data after its end"));
        return -1;
    }
    return maxSize;
}

bool PatchingDevice::finish()
{
    if (!m_problem.isEmpty())
        return false;
    if (!m_frameEnded)
        return fail(QStringLiteral("the patch is cut short"));
    return true;
}
