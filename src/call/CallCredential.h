#pragma once

#include <QString>
#include <QUrl>

namespace kb {

// The account credential of the call service: where the service is, the account key
// that identifies the customer, and this installation's id (sent as "deviceId").
// Configuration from outside the call; the client keeps it for the call's lifetime.
//
// The account key is a secret: it goes only into request bodies sent over https (or to a
// service on this machine), and is never logged nor written anywhere by the call.
struct CallCredential {
    QUrl serverURL;
    QString accountKey;
    QString deviceID;
};

} // namespace kb
