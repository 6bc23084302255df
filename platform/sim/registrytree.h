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
// Look-ups by name are binary searches, so a key with tens of thousands of
// subkeys or values costs no more than a few comparisons per look-up. Copying
// and destroying walk the tree without recursion: no stack depth grows with
// the tree.
class RegistryKey
{
public:
    explicit RegistryKey(const QString &name = QString());
    RegistryKey(const RegistryKey &other);
    RegistryKey &operator=(const RegistryKey &other);
    RegistryKey(RegistryKey &&other) noexcept;
    RegistryKey &operator=(RegistryKey &&other) noexcept;
    ~RegistryKey();

    const QString &name() const { return m_name; }

    int subKeyCount() const { return int(m_subKeys.size()); }
    const RegistryKey &subKeyAt(int index) const { return *m_subKeys.at(std::size_t(index)); }
    RegistryKey *subKey(const QString &keyName);
    const RegistryKey *subKey(const QString &keyName) const;
    // The subkey keyName, added first when missing. References to keys stay
    // valid until the key itself is removed.
    RegistryKey &addSubKey(const QString &keyName, bool *created = nullptr);
    bool removeSubKey(const QString &keyName);

    int valueCount() const { return m_values.size(); }
    const RegistryValue &valueAt(int index) const { return m_values.at(index); }
    const RegistryValue *value(const QString &valueName) const;
    // Replaces the value of the same name in place (keeping its position, as
    // a changed value keeps its place on Windows), else appends it.
    void setValue(const RegistryValue &newValue);
    bool removeValue(const QString &valueName);

    // Removes every subkey and value.
    void clear();

private:
    // The name and values alone, without subkeys.
    RegistryKey shallowCopy() const;
    std::vector<RegistryKey *>::const_iterator subKeyPosition(const QString &keyName) const;
    std::vector<int>::const_iterator valuePosition(const QString &valueName) const;

    QString m_name;
    QVector<RegistryValue> m_values;
    // Indexes into m_values, sorted by the values' names.
    std::vector<int> m_valuesByName;
    // Owned; plain pointers, so that an insertion in the middle moves them
    // as one block of memory.
    std::vector<RegistryKey *> m_subKeys;
};

// The whole registry: its top-level keys are the hives, named as Windows
// names them ("HKEY_LOCAL_MACHINE"). HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER
// always exist. A key path is the list of names from the hive down; pointers
// into the tree stay valid until their key is removed.
class RegistryTree
{
public:
    // Windows keeps at most this many levels of keys below a root key.
    static constexpr int maxDepth = 512;

    RegistryTree();

    // The hive name as Windows spells it, or an empty string for a name that
    // is no hive ("HKLM" abbreviations are not hive names in .reg files).
    static QString hiveName(const QString &name);
    // Whether a key path (hive first) lies deeper than Windows allows.
    static bool isTooDeep(const QStringList &path) { return path.size() - 1 > maxDepth; }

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
