#include "platform/quick/ViewEngine.h"

#include "platform/quick/SymbolImageProvider.h"

#include <QtQml/QQmlEngine>

namespace vorlex {

void ViewEngine::prepare(QQmlEngine& engine)
{
    // The symbol table was made for one theme, whatever the desktop's own theme is.
    SymbolImageProvider::useIconTheme();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
}

} // namespace vorlex
