// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mail/PasswordSource.h"

#include <functional>
#include <map>
#include <QString>

namespace varnel::mail::test {

// A keyring in memory, standing in for the desktop's. Kinds: "ok"; "none": no keyring on
// this desktop; "read-only": it reads, but refuses to store anything (a locked keyring the
// user would not open).
class FakeKeyring final : public SecretStore
{
public:
    explicit FakeKeyring(QString kind = QStringLiteral("ok")) : kind(std::move(kind)) {}

    ReadResult read(const QString& key) override
    {
        ++reads;
        if (onRead)
            onRead();
        if (kind == u"none")
            return {ReadStatus::Unavailable, {}};
        const auto it = entries.find(key);
        if (it == entries.end())
            return {ReadStatus::NotFound, {}};
        return {ReadStatus::Found, it->second};
    }
    bool write(const QString& key, const QString& secret) override
    {
        if (onWrite)
            onWrite();
        if (kind != u"ok")
            return false;
        entries[key] = secret;
        return true;
    }
    bool remove(const QString& key) override
    {
        if (kind == u"none")
            return false;
        entries.erase(key);
        return true;
    }
    // What is stored under key; empty when nothing is.
    QString stored(const QString& key) const
    {
        const auto it = entries.find(key);
        return it == entries.end() ? QString() : it->second;
    }

    QString kind;
    std::map<QString, QString> entries;
    int reads = 0;
    std::function<void()> onRead;  // runs when the keyring is read (as a locked one would ask)
    std::function<void()> onWrite; // runs when something is to be stored
};

} // namespace varnel::mail::test
