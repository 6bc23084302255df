#pragma once

#include <QString>

// A user name and password for a proxy that asks for them. Kept in memory
// for the run only: never logged, shown back or stored.
struct ProxyLogin
{
    QString user;
    QString password;

    bool operator==(const ProxyLogin &other) const
    {
        return user == other.user && password == other.password;
    }
    bool operator!=(const ProxyLogin &other) const { return !(*this == other); }
};
