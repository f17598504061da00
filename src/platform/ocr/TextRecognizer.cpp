#include "platform/ocr/TextRecognizer.h"

#include "foundation/Log.h"
#include "foundation/DynamicLibrary.h"

#include <QtCore/QSet>
#include <QtGui/QPainter>

#include <tesseract/capi.h>

#include <omp.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vorlex {
namespace {

// Tesseract's C interface, resolved from the library at the first recognition: the library and
// the image libraries it pulls in are a tenth of a second of every start otherwise.
struct Tesseract {
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPISetVariable) setVariable = nullptr;
    decltype(&TessBaseAPIInit2) init = nullptr;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPISetSourceResolution) setSourceResolution = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&TessBaseAPIGetAvailableLanguagesAsVector) languages = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) lineText = nullptr;
    decltype(&TessResultIteratorNext) next = nullptr;
    decltype(&TessResultIteratorDelete) deleteIterator = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessDeleteTextArray) deleteTextArray = nullptr;
    decltype(&TessMonitorCreate) createMonitor = nullptr;
    decltype(&TessMonitorDelete) deleteMonitor = nullptr;
    decltype(&TessMonitorSetCancelFunc) setCancelFunc = nullptr;
    decltype(&TessMonitorSetCancelThis) setCancelThis = nullptr;
    // From the OpenMP runtime Tesseract brings, so the program does not load it at every start.
    decltype(&omp_set_max_active_levels) setMaxActiveLevels = nullptr;

    // Null when the library or one of its functions is missing (logged once).
    static const Tesseract* shared()
    {
        static const Tesseract* const loaded = [] () -> const Tesseract* {
            static DynamicLibrary library("libtesseract.so.5");
            static Tesseract api;
            bool complete = true;
            const auto resolve = [&complete](auto& slot, const char* name) { complete &= library.resolve(slot, name); };
            resolve(api.create, "TessBaseAPICreate");
            resolve(api.destroy, "TessBaseAPIDelete");
            resolve(api.setVariable, "TessBaseAPISetVariable");
            resolve(api.init, "TessBaseAPIInit2");
            resolve(api.setPageSegMode, "TessBaseAPISetPageSegMode");
            resolve(api.clear, "TessBaseAPIClear");
            resolve(api.setImage, "TessBaseAPISetImage");
            resolve(api.setSourceResolution, "TessBaseAPISetSourceResolution");
            resolve(api.recognize, "TessBaseAPIRecognize");
            resolve(api.iterator, "TessBaseAPIGetIterator");
            resolve(api.languages, "TessBaseAPIGetAvailableLanguagesAsVector");
            resolve(api.lineText, "TessResultIteratorGetUTF8Text");
            resolve(api.next, "TessResultIteratorNext");
            resolve(api.deleteIterator, "TessResultIteratorDelete");
            resolve(api.deleteText, "TessDeleteText");
            resolve(api.deleteTextArray, "TessDeleteTextArray");
            resolve(api.createMonitor, "TessMonitorCreate");
            resolve(api.deleteMonitor, "TessMonitorDelete");
            resolve(api.setCancelFunc, "TessMonitorSetCancelFunc");
            resolve(api.setCancelThis, "TessMonitorSetCancelThis");
            if (!complete) {
                logError(QStringLiteral("Metin tanıma kitaplığı açılamadı (Debian paketi libtesseract5): ") + library.error());
                return nullptr;
            }
            static DynamicLibrary openmp("libgomp.so.1");
            if (!openmp.resolve(api.setMaxActiveLevels, "omp_set_max_active_levels")) {
                logError(QStringLiteral("OpenMP kitaplığı açılamadı (Debian paketi libgomp1): ") + openmp.error());
                return nullptr;
            }
            return &api;
        }();
        return loaded;
    }
};

struct EngineDeleter {
    void operator()(TessBaseAPI* engine) const { Tesseract::shared()->destroy(engine); }
};
using Engine = std::unique_ptr<TessBaseAPI, EngineDeleter>;

// An engine with its settings, its trained data loaded; null when it could not start.
Engine startEngine(const Tesseract& api, const char* languages)
{
    Engine engine(api.create());
    // Tesseract's own notes ("Estimating resolution") would go to stderr.
    api.setVariable(engine.get(), "debug_file", "/dev/null");
    if (api.init(engine.get(), nullptr, languages, tesseract::OEM_LSTM_ONLY) != 0)
        return nullptr;
    return engine;
}

// Starting an engine loads its trained data (a tenth of a second and more), so engines are
// reused; two idle ones per language set cover the callers that run at once.
class EnginePool {
public:
    // Never destroyed: a recognition on a worker may still hand its engine back at exit.
    static EnginePool& shared()
    {
        static EnginePool* pool = new EnginePool;
        return *pool;
    }

    Engine take(const std::string& languages)
    {
        {
            std::lock_guard lock(m_lock);
            auto& idle = m_idle[languages];
            if (!idle.empty()) {
                Engine engine = std::move(idle.back());
                idle.pop_back();
                return engine;
            }
        }
        const Tesseract* api = Tesseract::shared();
        if (!api)
            return nullptr;
        Engine engine = startEngine(*api, languages.c_str());
        if (engine)
            api->setPageSegMode(engine.get(), tesseract::PSM_AUTO);
        return engine;
    }

    void give(const std::string& languages, Engine engine)
    {
        Tesseract::shared()->clear(engine.get());
        std::lock_guard lock(m_lock);
        auto& idle = m_idle[languages];
        if (idle.size() < 2)
            idle.push_back(std::move(engine));
    }

private:
    std::mutex m_lock;
    std::map<std::string, std::vector<Engine>> m_idle;
};

// Text on a transparent background would turn black on black once the alpha is dropped.
QImage grayOnWhite(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

int resolutionOf(const QImage& image)
{
    const int dpi = qRound(image.dotsPerMeterX() * 0.0254);
    // Screenshots and most pasted images say nothing useful; screens are near 96.
    return dpi >= 70 && dpi <= 2400 ? dpi : 96;
}

} // namespace

QStringList TextRecognizer::lines(const QImage& image, const QString& languages, const CancelToken& token)
{
    token.throwIfCancelled();
    if (image.isNull() || image.width() < 3 || image.height() < 3)
        return {};
    const QImage gray = grayOnWhite(image);
    const std::string languageSet = languages.toStdString();
    Engine engine = EnginePool::shared().take(languageSet);
    if (!engine)
        throw Failure(QStringLiteral("tanıma motoru başlatılamadı (diller: %1)").arg(languages).toStdString());

    // Tesseract splits its network across OpenMP threads that spin at every barrier; beside
    // other work (or a second recognition) that made one screenshot take a minute instead of a
    // second. Regions started from this thread run on it alone.
    const Tesseract& api = *Tesseract::shared();
    api.setMaxActiveLevels(0);
    api.setImage(engine.get(), gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api.setSourceResolution(engine.get(), resolutionOf(image));
    const std::unique_ptr<ETEXT_DESC, decltype(api.deleteMonitor)> monitor(api.createMonitor(), api.deleteMonitor);
    api.setCancelFunc(monitor.get(), [](void* cancelToken, int) {
        return static_cast<const CancelToken*>(cancelToken)->isCancelled();
    });
    api.setCancelThis(monitor.get(), const_cast<CancelToken*>(&token));
    const int status = api.recognize(engine.get(), monitor.get());
    if (token.isCancelled()) {
        EnginePool::shared().give(languageSet, std::move(engine));
        throw CancelledError();
    }
    if (status != 0) {
        EnginePool::shared().give(languageSet, std::move(engine));
        throw Failure("görüntüdeki metin tanınamadı");
    }

    QStringList found;
    if (TessResultIterator* line = api.iterator(engine.get())) {
        do {
            char* text = api.lineText(line, tesseract::RIL_TEXTLINE);
            if (!text)
                continue;
            const QString trimmed = QString::fromUtf8(text).trimmed();
            api.deleteText(text);
            if (!trimmed.isEmpty())
                found.append(trimmed);
        } while (api.next(line, tesseract::RIL_TEXTLINE));
        api.deleteIterator(line);
    }
    EnginePool::shared().give(languageSet, std::move(engine));
    return found;
}

QString TextRecognizer::trainedDataName(AppLanguage language)
{
    // In the order of AppLanguage::Value. Both Portuguese languages read with one model.
    static constexpr const char* names[AppLanguage::count] = {
        "eng", "chi_sim", "hin", "spa", "ara", "fra", "por", "rus", "jpn", "deu", "kor",
        "tur", "ita", "vie", "ind", "tha", "nld", "pol", "ukr", "ron", "ell", "ces",
        "swe", "hun", "por", "dan", "fin", "nor", "slk", "bul", "hrv", "cat",
    };
    return QString::fromLatin1(names[int(language)]);
}

QString TextRecognizer::languagesFor(AppLanguage language) { return languagesFor(language, installedLanguages()); }

QString TextRecognizer::languagesFor(AppLanguage language, const QStringList& installed)
{
    const QString own = trainedDataName(language);
    if (language == AppLanguage::english)
        return QStringLiteral("eng");
    if (installed.contains(own))
        return own + QStringLiteral("+eng");
    static std::mutex mutex;
    static QSet<QString> told;
    std::lock_guard lock(mutex);
    if (!told.contains(own)) {
        told.insert(own);
        logInfo(QStringLiteral("Metin tanıma: \"%1\" dil paketi kurulu değil (Debian paketi tesseract-ocr-%2); "
                               "görüntüler yalnız İngilizce okunuyor.")
                    .arg(own, QString(own).replace(QLatin1Char('_'), QLatin1Char('-'))));
    }
    return QStringLiteral("eng");
}

const QStringList& TextRecognizer::installedLanguages()
{
    static const QStringList installed = [] {
        QStringList names;
        const Tesseract* api = Tesseract::shared();
        if (!api)
            return names;
        // The list needs a started engine; English is the one pack always installed.
        const Engine probe = startEngine(*api, "eng");
        if (!probe)
            return names;
        char** languages = api->languages(probe.get());
        for (char** name = languages; name && *name; ++name)
            names.append(QString::fromUtf8(*name));
        api->deleteTextArray(languages);
        return names;
    }();
    return installed;
}

} // namespace vorlex
