#pragma once

#include "ui/kit/UiServices.h"

#include <QObject>

namespace kb {

struct UpdateCheckResult;

// Shows what an update check found: "You're up to date", "Version X is available" with
// the release notes as plain text and, only for a secure (https) release page, a
// "Download" button that opens the page in the browser; or why the check failed.
// Nothing is ever downloaded here.
//
// Main thread only. The services must outlive this object.
class UpdateResultPrompt final : public QObject {
    Q_OBJECT
public:
    explicit UpdateResultPrompt(UiServices services, QObject* parent = nullptr);

    void show(const UpdateCheckResult& result);

private:
    UiServices services_;
};

} // namespace kb
