// What a gallery declares that it shows on purpose.

#include "checks/screen_checks.h"

#include "checks/check_parts.h"

#include <QWidget>

namespace qv {

using namespace checks;

void declareElidingOnPurpose(QWidget* element) {
    element->setProperty(kElidingOnPurpose, true);
}

void declareOverflowOnPurpose(QWidget* element) {
    element->setProperty(kOverflowOnPurpose, true);
}

// An empty list declares everything in the element as sample data. Other texts are added to those
// of earlier calls, so a second declaration keeps the first and withoutSampleData sees both.
void declareSampleData(QWidget* element, const QStringList& texts) {
    if (texts.isEmpty()) element->setProperty(kAllSampleData, true);
    element->setProperty(kSampleData, element->property(kSampleData).toStringList() + texts);
}

} // namespace qv
