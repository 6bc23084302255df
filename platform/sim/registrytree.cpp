#include "platform/sim/registrytree.h"

#include <algorithm>

namespace platform::sim {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

namespace {

template<typename Key>
auto findSubKey(Key &key, const QString &keyName) -> decltype(key.subKeys.data())
{
    const auto it = std::find_if(key.subKeys.begin(), key.subKeys.end(),
                                 [&](const RegistryKey &k) { return sameName(k.name, keyName); });
    return it == key.subKeys.end() ? nullptr : &*it;
}

const QStringList &hiveNames()
{
    static const QStringList names
            = { QStringLiteral("HKEY_CLASSES_ROOT"), QStringLiteral("HKEY_CURRENT_USER"),
                QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("HKEY_USERS"),
                QStringLiteral("HKEY_CURRENT_CONFIG") };
    return names;
}

} // namespace

RegistryKey *RegistryKey::subKey(const QString &keyName)
{
    return findSubKey(*this, keyName);
}

const RegistryKey *RegistryKey::subKey(const QString &keyName) const
{
    return findSubKey(*this, keyName);
}

RegistryKey &RegistryKey::addSubKey(const QString &keyName, bool *created)
{
    if (created)
        *created = false;
    if (RegistryKey *existing = subKey(keyName))
        return *existing;
    if (created)
        *created = true;
    const auto position = std::lower_bound(subKeys.begin(), subKeys.end(), keyName,
                                           [](const RegistryKey &k, const QString &n) {
                                               return k.name.compare(n, Qt::CaseInsensitive) < 0;
                                           });
    RegistryKey key;
    key.name = keyName;
    return *subKeys.insert(position, std::move(key));
}

bool RegistryKey::removeSubKey(const QString &keyName)
{
    const auto it = std::find_if(subKeys.begin(), subKeys.end(),
                                 [&](const RegistryKey &k) { return sameName(k.name, keyName); });
    if (it == subKeys.end())
        return false;
    subKeys.erase(it);
    return true;
}

const RegistryValue *RegistryKey::value(const QString &valueName) const
{
    for (const RegistryValue &v : values) {
        if (sameName(v.name, valueName))
            return &v;
    }
    return nullptr;
}

void RegistryKey::setValue(const RegistryValue &newValue)
{
    for (RegistryValue &v : values) {
        if (sameName(v.name, newValue.name)) {
            // The stored name keeps its case, as on Windows.
            v.type = newValue.type;
            v.data = newValue.data;
            return;
        }
    }
    values.append(newValue);
}

bool RegistryKey::removeValue(const QString &valueName)
{
    for (int i = 0; i < values.size(); ++i) {
        if (sameName(values.at(i).name, valueName)) {
            values.remove(i);
            return true;
        }
    }
    return false;
}

RegistryTree::RegistryTree()
{
    m_root.addSubKey(QStringLiteral("HKEY_CURRENT_USER"));
    m_root.addSubKey(QStringLiteral("HKEY_LOCAL_MACHINE"));
}

QString RegistryTree::hiveName(const QString &name)
{
    for (const QString &hive : hiveNames()) {
        if (sameName(hive, name))
            return hive;
    }
    return QString();
}

RegistryKey *RegistryTree::find(const QStringList &path)
{
    return const_cast<RegistryKey *>(std::as_const(*this).find(path));
}

const RegistryKey *RegistryTree::find(const QStringList &path) const
{
    const RegistryKey *key = &m_root;
    for (const QString &name : path) {
        key = key->subKey(name);
        if (!key)
            return nullptr;
    }
    return path.isEmpty() ? nullptr : key;
}

RegistryKey &RegistryTree::create(const QStringList &path, bool *created)
{
    if (created)
        *created = false;
    RegistryKey *key = &m_root;
    for (const QString &name : path) {
        bool added = false;
        key = &key->addSubKey(name, &added);
        if (added && created)
            *created = true;
    }
    return *key;
}

bool RegistryTree::remove(const QStringList &path)
{
    if (path.size() < 2)
        return false;
    RegistryKey *parent = find(path.mid(0, path.size() - 1));
    return parent && parent->removeSubKey(path.constLast());
}

} // namespace platform::sim
