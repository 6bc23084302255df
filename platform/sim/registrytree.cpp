/*
 * Holds a registry in memory as a tree of keys, each owning its subkeys through plain pointers and
 * its values in a vector. Names are found by binary search: subkeys are themselves kept in name
 * order, while values stay in creation order beside a sorted list of their indexes. The two
 * position helpers give the place where a name is or belongs, and look-ups, insertions and
 * removals build on them. RegistryTree walks paths from an unnamed root whose subkeys are the
 * hives.
 */
#include "platform/sim/registrytree.h"

#include <algorithm>

namespace platform::sim {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

namespace {

// Has to fold case exactly as sameName does: the binary searches order by this function and then
// confirm the hit with sameName, so a differing rule would miss names or store duplicates.
bool nameBefore(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// The spellings hiveName accepts. Being listed here does not make a hive exist: a new tree holds
// two of the five, the others appear once create is called for them.
const QStringList &hiveNames()
{
    static const QStringList names
            = { QStringLiteral("HKEY_CLASSES_ROOT"), QStringLiteral("HKEY_CURRENT_USER"),
                QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("HKEY_USERS"),
                QStringLiteral("HKEY_CURRENT_CONFIG") };
    return names;
}

} // namespace

RegistryKey::RegistryKey(const QString &name)
    : m_name(name)
{ }

// Starts with the name and values of other, then copies the subkeys level by level from a list of
// source and target pairs.
RegistryKey::RegistryKey(const RegistryKey &other)
    : RegistryKey(other.shallowCopy())
{
    // Breadth first with a work list in place of recursion.
    std::vector<std::pair<const RegistryKey *, RegistryKey *>> pending { { &other, this } };
    while (!pending.empty()) {
        // Taken by value, because pop_back destroys the element.
        const auto [source, target] = pending.back();
        pending.pop_back();
        target->m_subKeys.reserve(source->m_subKeys.size());
        for (const RegistryKey *subKey : source->m_subKeys) {
            // Subkeys are appended in the source's order, which is already sorted, so the copy
            // needs no searches.
            target->m_subKeys.push_back(new RegistryKey(subKey->shallowCopy()));
            pending.emplace_back(subKey, target->m_subKeys.back());
        }
    }
}

RegistryKey::RegistryKey(RegistryKey &&other) noexcept
    : m_name(std::move(other.m_name))
    , m_values(std::move(other.m_values))
    , m_valuesByName(std::move(other.m_valuesByName))
    , m_subKeys(std::move(other.m_subKeys))
{
    other.m_subKeys.clear();
}

// The full copy is made before the old content goes, so assigning a key from one of its own
// descendants works too.
RegistryKey &RegistryKey::operator=(const RegistryKey &other)
{
    if (this != &other)
        *this = RegistryKey(other);
    return *this;
}

// The old subkeys leave with other, whose destructor frees them.
RegistryKey &RegistryKey::operator=(RegistryKey &&other) noexcept
{
    std::swap(m_name, other.m_name);
    std::swap(m_values, other.m_values);
    std::swap(m_valuesByName, other.m_valuesByName);
    std::swap(m_subKeys, other.m_subKeys);
    return *this;
}

RegistryKey::~RegistryKey()
{
    // Each key taken from the list is deleted after its subkeys have moved
    // to the list, so no destructor ever reaches below one level.
    std::vector<RegistryKey *> pending;
    pending.swap(m_subKeys);
    while (!pending.empty()) {
        RegistryKey *key = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), key->m_subKeys.begin(), key->m_subKeys.end());
        // Without this, the destructor of key would free subkeys that pending still holds.
        key->m_subKeys.clear();
        delete key;
    }
}

// The sorted list holds indexes rather than pointers, so it fits the copied values unchanged.
RegistryKey RegistryKey::shallowCopy() const
{
    RegistryKey copy(m_name);
    copy.m_values = m_values;
    copy.m_valuesByName = m_valuesByName;
    return copy;
}

// The first subkey not ordered before keyName, or the end. With "Alpha" and "Gamma" stored, "beta"
// yields the position of "Gamma", so callers must compare the name before taking it for a match.
std::vector<RegistryKey *>::const_iterator RegistryKey::subKeyPosition(const QString &keyName) const
{
    return std::lower_bound(m_subKeys.begin(), m_subKeys.end(), keyName,
                            [](const RegistryKey *key, const QString &name) {
                                return nameBefore(key->m_name, name);
                            });
}

RegistryKey *RegistryKey::subKey(const QString &keyName)
{
    return const_cast<RegistryKey *>(std::as_const(*this).subKey(keyName));
}

const RegistryKey *RegistryKey::subKey(const QString &keyName) const
{
    const auto position = subKeyPosition(keyName);
    return position != m_subKeys.end() && sameName((*position)->m_name, keyName) ? *position
                                                                                 : nullptr;
}

// On a miss the search result is also the insertion point that keeps the list sorted. An existing
// key keeps its own spelling.
RegistryKey &RegistryKey::addSubKey(const QString &keyName, bool *created)
{
    const auto position = subKeyPosition(keyName);
    const bool found = position != m_subKeys.end() && sameName((*position)->m_name, keyName);
    if (created)
        *created = !found;
    if (found)
        return **position;
    return **m_subKeys.insert(position, new RegistryKey(keyName));
}

bool RegistryKey::removeSubKey(const QString &keyName)
{
    const auto position = subKeyPosition(keyName);
    if (position == m_subKeys.end() || !sameName((*position)->m_name, keyName))
        return false;
    // Saved first, as erase invalidates position.
    const RegistryKey *removed = *position;
    m_subKeys.erase(position);
    delete removed;
    return true;
}

// The position is one in m_valuesByName; the element there is the index into m_values.
std::vector<int>::const_iterator RegistryKey::valuePosition(const QString &valueName) const
{
    return std::lower_bound(m_valuesByName.begin(), m_valuesByName.end(), valueName,
                            [this](int index, const QString &name) {
                                return nameBefore(m_values.at(index).name, name);
                            });
}

// The pointer leads into m_values itself, so unlike a pointer to a subkey it may dangle once a
// value is added or removed.
const RegistryValue *RegistryKey::value(const QString &valueName) const
{
    const auto position = valuePosition(valueName);
    if (position == m_valuesByName.end() || !sameName(m_values.at(*position).name, valueName))
        return nullptr;
    return &m_values.at(*position);
}

void RegistryKey::setValue(const RegistryValue &newValue)
{
    const auto position = valuePosition(newValue.name);
    if (position != m_valuesByName.end() && sameName(m_values.at(*position).name, newValue.name)) {
        // The stored name keeps its case, as on Windows.
        RegistryValue &stored = m_values[*position];
        stored.type = newValue.type;
        stored.data = newValue.data;
        return;
    }
    // The size before the append is the index the new value will get. With "b" and "c" stored as 0
    // and 1, adding "a" turns the sorted list into 2, 0, 1.
    m_valuesByName.insert(position, m_values.size());
    m_values.append(newValue);
}

bool RegistryKey::removeValue(const QString &valueName)
{
    const auto position = valuePosition(valueName);
    if (position == m_valuesByName.end() || !sameName(m_values.at(*position).name, valueName))
        return false;
    const int removed = *position;
    m_valuesByName.erase(position);
    m_values.remove(removed);
    // Values behind the removed one moved down by one. Removing "c" (index 1) from b, c, a with
    // the sorted list 2, 0, 1 leaves b, a and the list 2, 0, which becomes 1, 0.
    for (int &index : m_valuesByName) {
        if (index > removed)
            --index;
    }
    return true;
}

void RegistryKey::clear()
{
    m_values.clear();
    m_valuesByName.clear();
    // The subkeys leave with a key whose destructor takes them apart.
    RegistryKey subKeys;
    subKeys.m_subKeys.swap(m_subKeys);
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
    // An empty path ends the loop at the root, which is no key of its own to callers.
    return path.isEmpty() ? nullptr : key;
}

// A key just added has no subkeys, so once one level is new all below it are too; created
// therefore tells whether the last key of the path is new. The hive name and maxDepth are not
// checked here, which leaves both to the caller.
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
    // A path of one name is a hive and an empty one names nothing, so both are refused before the
    // parent is looked up.
    if (path.size() < 2)
        return false;
    RegistryKey *parent = find(path.mid(0, path.size() - 1));
    return parent && parent->removeSubKey(path.constLast());
}

} // namespace platform::sim
