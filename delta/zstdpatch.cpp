#include "delta/zstdpatch.h"

// ZSTD_d_stableOutBuffer is among zstd's advanced parameters.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

namespace {

// Bytes of the patch given to zstd at a time. A byte of a patch makes at
// most about 32 KiB (a 128 KiB block repeating one byte takes 4), so a
// piece makes at most a few MiB, and a patch of a few MiB takes tens of
// thousands of calls, each of which costs far less than what it makes.
constexpr qint64 pieceSize = 128;

} // namespace

struct PatchingDevice::Stream
{
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx *)> context { ZSTD_createDCtx(),
                                                                  ZSTD_freeDCtx };
    // The same buffer on every call, as ZSTD_d_stableOutBuffer asks.
    ZSTD_outBuffer output {};
};

PatchingDevice::PatchingDevice(const char *base, qint64 baseSize, char *target,
                               qint64 targetSize, const Made &made, QObject *parent)
    : QIODevice(parent)
    , m_stream(std::make_unique<Stream>())
    , m_made(made)
{
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_stream->output = { target, size_t(targetSize), 0 };
    ZSTD_DCtx *d = m_stream->context.get();
    // The window bound keeps a frame from asking for more than a patch of
    // the largest file needs.
    if (!d || ZSTD_isError(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, Delta::maxWindowLog))
        || ZSTD_isError(ZSTD_DCtx_setParameter(d, ZSTD_d_stableOutBuffer, 1))
        || ZSTD_isError(ZSTD_DCtx_refPrefix(d, base, size_t(baseSize))))
        fail(QStringLiteral("zstd cannot start the patch"));
}

PatchingDevice::~PatchingDevice() = default;

bool PatchingDevice::fail(const QString &problem)
{
    if (m_problem.isEmpty())
        m_problem = problem;
    return false;
}

qint64 PatchingDevice::failWith(const QString &problem)
{
    fail(problem);
    return -1;
}

QString PatchingDevice::tooLong() const
{
    return QStringLiteral("the patch makes more than %1 bytes").arg(m_stream->output.size);
}

qint64 PatchingDevice::made() const
{
    return qint64(m_stream->output.pos);
}

qint64 PatchingDevice::readData(char *, qint64)
{
    return -1;
}

qint64 PatchingDevice::writeData(const char *data, qint64 maxSize)
{
    for (qint64 taken = 0; taken < maxSize;) {
        if (!m_problem.isEmpty())
            return -1;
        if (m_frameEnded)
            return failWith(QStringLiteral("the patch holds data after its end"));
        ZSTD_inBuffer input { data + taken, size_t(qMin(pieceSize, maxSize - taken)), 0 };
        const size_t hint = ZSTD_decompressStream(m_stream->context.get(), &m_stream->output,
                                                  &input);
        taken += qint64(input.pos);
        if (ZSTD_isError(hint))
            return failWith(ZSTD_getErrorCode(hint) == ZSTD_error_dstSize_tooSmall
                                    ? tooLong()
                                    : QStringLiteral("the patch does not apply: %1")
                                              .arg(QString::fromLatin1(ZSTD_getErrorName(hint))));
        m_frameEnded = hint == 0;
        // zstd leaves input of an unfinished frame only when the file is full.
        if (!m_frameEnded && input.pos < input.size)
            return failWith(m_stream->output.pos == m_stream->output.size
                                    ? tooLong()
                                    : QStringLiteral("the patch does not apply: zstd stopped in it"));
        if (m_made)
            m_made(made());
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
