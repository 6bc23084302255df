#pragma once

#include <QByteArray>
#include <QIODevice>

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

// A write-only device that takes a patch piece by piece and writes the file
// it makes to target, with zstd's streaming decompression against base
// (ZSTD_DCtx_refPrefix; base must stay unchanged while this lives). Never
// more than maxSize bytes are written, and a frame that asks for a window
// beyond maxWindowLog is refused, so a hostile patch can neither fill the
// disk nor the memory. A write fails once the patch proves wrong; finish()
// tells whether it was whole and nothing followed it.
class PatchingDevice : public QIODevice
{
    Q_OBJECT

public:
    PatchingDevice(const QByteArray &base, QIODevice *target, qint64 maxSize,
                   QObject *parent = nullptr);
    ~PatchingDevice() override;

    bool isSequential() const override { return true; }
    // True when the patch's frame ended, and nothing came after it.
    [[nodiscard]] bool finish();
    // Why the patch did not apply, in English.
    QString problem() const { return m_problem; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    struct Stream;
    bool fail(const QString &problem);

    std::unique_ptr<Stream> m_stream;
    QIODevice *const m_target;
    const qint64 m_maxSize;
    qint64 m_written = 0;
    bool m_frameEnded = false;
    QString m_problem;
};
