#include "diagnostics/SupportPackage.h"

namespace kb {

SupportPackage::SupportPackage(QObject* parent)
    : AbstractSupportPackage(parent)
{
}

} // namespace kb
