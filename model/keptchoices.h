#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace Model {

// The channel an installation follows: the manifest that its later runs
// read ("package.json" or "package-beta.json").
enum class Channel { Stable, Beta };

// A machine's rollout number: 0 to 99, drawn once at random and kept in the
// installation's "package.json" beside its uid, so that every later run on
// the machine gives the same answer to a staged release. It never leaves
// the machine: no report, and no log line, carries it.
constexpr int rolloutNumberCount = 100;
// A machine without a number of its own counts as the last one a staged
// release reaches: it gets such a file only at 100 percent.
constexpr int lastRolloutNumber = rolloutNumberCount - 1;

// What an installation keeps for the runs after it, read from its
// "package.json" (the keys "channel" and "rollout_number").
struct KeptChoices
{
    // Anything but "beta", the key missing (files written before it was
    // kept) included, is the stable channel.
    Channel channel = Channel::Stable;
    // None when the key is missing or is not a whole number from 0 to 99:
    // a damaged number is never used.
    std::optional<int> rolloutNumber;
    // The key was there but held no rollout number.
    bool rolloutNumberDamaged = false;

    [[nodiscard]] static KeptChoices read(const QJsonObject &installedDocument);
};

// "beta" or "stable", as "channel" keeps it.
[[nodiscard]] QString channelName(Channel channel);

} // namespace Model
