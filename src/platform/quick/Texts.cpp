#include "platform/quick/Texts.h"

#include "foundation/Localization.h"

namespace vorlex {

Texts::Texts(QObject* parent) : QObject(parent), m_localization(Localization::shared())
{
    connect(&m_localization, &Localization::languageChanged, this, &Texts::languageChanged);
}

QString Texts::language() const { return m_localization.languageCode(); }

bool Texts::isRightToLeft() { return Localization::shared().current().isRightToLeft(); }

QString Texts::string(const QString& key, const QString&) const { return m_localization.string(key); }

} // namespace vorlex
