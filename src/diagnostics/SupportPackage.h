#pragma once

#include "app/AbstractSupportPackage.h"

namespace kb {

// The support package: collect the reports, then upload them or save the archive.
//
// Collecting, uploading and saving are not part of this build: the package stays idle.
// The flows join here.
class SupportPackage final : public AbstractSupportPackage {
    Q_OBJECT
public:
    explicit SupportPackage(QObject* parent = nullptr);
};

} // namespace kb
