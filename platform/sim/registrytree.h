#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

namespace platform::sim {

// Whether two key or value names are the same: they ignore letter case.
bool sameName(const QString &a, const QString &b);

// One value of a registry key: its name (empty for the key's default value),
// its REG_* type and its data bytes exactly as RegSetValueExW received them.
struct RegistryValue
{
    QString name;
    quint32 type = 0;
    QByteArray data;
};

// One key with its values (in the order they were created, as Windows lists
// them) and its subkeys (sorted by name ignoring case, as Windows enumerates
// them). Names compare ignoring case and keep the case they were created with.
struct RegistryKey
{
    QString name;
    QVector<RegistryValue> values;
    std::vector<RegistryKey> subKeys;

    RegistryKey *subKey(const QString &keyName);
    const RegistryKey *subKey(const QString &keyName) const;
    // The subkey keyName, added first when missing.
    RegistryKey &addSubKey(const QString &keyName, bool *created = nullptr);
    bool removeSubKey(const QString &keyName);

    const RegistryValue *value(const QString &valueName) const;
    // Replaces the value of the same name in place (keeping its position, as
    // a changed value keeps its place on Windows), else appends it.
    void setValue(const RegistryValue &newValue);
    bool removeValue(const QString &valueName);
};

// The whole registry: its top-level keys are the hives, named as Windows
// names them ("HKEY_LOCAL_MACHINE"). HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER
// always exist. A key path is the list of names from the hive down; pointers
// into the tree stay valid only until the tree next changes.
class RegistryTree
{
public:
    RegistryTree();

    // The hive name as Windows spells it, or an empty string for a name that
    // is no hive ("HKLM" abbreviations are not hive names in .reg files).
    static QString hiveName(const QString &name);

    RegistryKey *find(const QStringList &path);
    const RegistryKey *find(const QStringList &path) const;
    // Creates the key and any missing parents; path must start with a hive.
    RegistryKey &create(const QStringList &path, bool *created = nullptr);
    // Removes the key with everything below it; hives are never removed.
    bool remove(const QStringList &path);

    const RegistryKey &root() const { return m_root; }

private:
    RegistryKey m_root;
};

} // namespace platform::sim
