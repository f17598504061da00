#include "platform/quick/ViewEngine.h"

#include "platform/quick/SymbolImageProvider.h"
#include "platform/quick/SymbolNames.h"

#include <QtGui/QIcon>
#include <QtQml/QQmlEngine>

namespace vorlex {

void ViewEngine::prepare(QQmlEngine& engine)
{
    // The symbol table was made for this theme, whatever the desktop's own theme is.
    QIcon::setThemeName(SymbolNames::themeName());
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
}

} // namespace vorlex
