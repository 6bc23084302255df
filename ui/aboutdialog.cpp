/*
 * Shows read-only facts about the machine and this process in a two-column form. The Row enum ties
 * everything together: it sizes and indexes both label arrays, picks the value in valueOf() and
 * sets the order of the rows. Values are read once, in the constructor, while the captions are
 * filled in by retranslate(), which can run again later.
 */
#include "ui/aboutdialog.h"

#include "system/osversion.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSslSocket>
#include <QVBoxLayout>

namespace {

// RowCount must stay last, since it is the array size and loop limit. A new row needs a case in
// valueOf() and a caption in retranslate().
enum Row { NativeArch, NativeBitness, ProcessArch, SystemVersion, TlsBackend, RowCount };

QString valueOf(Row row)
{
    switch (row) {
    case NativeArch:
        return architectureName(nativeArchitecture());
    case NativeBitness:
        return QString::number(nativeBitness());
    case ProcessArch:
        return architectureName(processArchitecture());
    case SystemVersion:
        return systemVersion().toString();
    case TlsBackend:
        return QSslSocket::sslLibraryVersionString(); // empty without a TLS library
    case RowCount:
        break;
    }
    return {};
}

} // namespace

class AboutDialogPrivate
{
public:
    QLabel *names[RowCount];
    QLabel *values[RowCount];
    QDialogButtonBox *buttons = nullptr;
};

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
    , d(new AboutDialogPrivate)
{
    for (int row = 0; row < RowCount; ++row) {
        d->names[row] = new QLabel(this);
        d->values[row] = new QLabel(valueOf(Row(row)), this);
    }
    d->buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(d->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    for (int row = 0; row < RowCount; ++row)
        form->addRow(d->names[row], d->values[row]);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(d->buttons);

    retranslate();
}

AboutDialog::~AboutDialog()
{
    // Frees only the struct of pointers; the labels and buttons are children of the dialog, and Qt
    // deletes them with it.
    delete d;
}

// These names are technical terms for support staff and stay in English; the
// catalogue carries no entries for them.
void AboutDialog::retranslate()
{
    d->names[NativeArch]->setText(QDialog::tr("Native arch:"));
    d->names[NativeBitness]->setText(QDialog::tr("Native bitness:"));
    d->names[ProcessArch]->setText(QDialog::tr("Process arch:"));
    d->names[SystemVersion]->setText(QDialog::tr("System version:"));
    d->names[TlsBackend]->setText(QDialog::tr("TLS Backend:"));
}
