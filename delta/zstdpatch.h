#pragma once

#include <QIODevice>

#include <functional>
#include <memory>

// Binary patches in zstd's "--patch-from" form (delta/makepatch.h makes
// them): one zstd frame of the new file compressed with the earlier file as
// its prefix, with a window that reaches from the end of the new file back
// to the start of the earlier one.
namespace Delta {

// The largest window a patch may ask for: both files of up to
// maxPatchedFileSize together.
constexpr int maxWindowLog = 29;

} // namespace Delta

// A write-only device that takes a patch piece by piece and makes the new
// file in target, the size the file is to have (a view of it): zstd's
// streaming decompression against base (ZSTD_DCtx_refPrefix; base must stay
// unchanged while this lives) straight into target (ZSTD_d_stableOutBuffer),
// so zstd holds no window of its own: the file made so far is the window.
// Never more than targetSize bytes are made, and a frame that asks for a
// window beyond maxWindowLog is refused, so a hostile patch can neither
// write past the file nor take the memory. A write fails once the patch
// proves wrong; finish() tells whether it was whole and nothing followed it.
//
// The patch is fed to zstd in small pieces, after each of which made is
// called with the bytes of target made so far (final from then on), so that
// the caller can take them in (a digest) and give up the pages behind them:
// what one piece makes is bounded (zstd's blocks are 128 KiB at most).
class PatchingDevice : public QIODevice
{
    Q_OBJECT

public:
    using Made = std::function<void(qint64 made)>;

    PatchingDevice(const char *base, qint64 baseSize, char *target, qint64 targetSize,
                   const Made &made, QObject *parent = nullptr);
    ~PatchingDevice() override;

    bool isSequential() const override { return true; }
    // True when the patch's frame ended, and nothing came after it.
    [[nodiscard]] bool finish();
    // Bytes of target made.
    qint64 made() const;
    // Why the patch did not apply, in English.
    QString problem() const { return m_problem; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    struct Stream;
    bool fail(const QString &problem);
    // For writeData: fails, and gives its failure.
    qint64 failWith(const QString &problem);
    QString tooLong() const;

    std::unique_ptr<Stream> m_stream;
    const Made m_made;
    bool m_frameEnded = false;
    QString m_problem;
};
