#include "platform/ocr/TextRecognizer.h"

#include "foundation/Log.h"

#include <QtCore/QSet>
#include <QtGui/QPainter>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vorlex {
namespace {

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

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
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        // Tesseract's own notes ("Estimating resolution") would go to stderr.
        engine->SetVariable("debug_file", "/dev/null");
        if (engine->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
            return nullptr;
        engine->SetPageSegMode(tesseract::PSM_AUTO);
        return engine;
    }

    void give(const std::string& languages, Engine engine)
    {
        engine->Clear();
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
    omp_set_max_active_levels(0);
    engine->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    engine->SetSourceResolution(resolutionOf(image));
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = [](void* cancelToken, int) { return static_cast<const CancelToken*>(cancelToken)->isCancelled(); };
    monitor.cancel_this = const_cast<CancelToken*>(&token);
    const int status = engine->Recognize(&monitor);
    if (token.isCancelled()) {
        EnginePool::shared().give(languageSet, std::move(engine));
        throw CancelledError();
    }
    if (status != 0) {
        EnginePool::shared().give(languageSet, std::move(engine));
        throw Failure("görüntüdeki metin tanınamadı");
    }

    QStringList found;
    std::unique_ptr<tesseract::ResultIterator> line(engine->GetIterator());
    if (line) {
        do {
            const std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text)
                continue;
            const QString trimmed = QString::fromUtf8(text.get()).trimmed();
            if (!trimmed.isEmpty())
                found.append(trimmed);
        } while (line->Next(tesseract::RIL_TEXTLINE));
    }
    line.reset();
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
        tesseract::TessBaseAPI probe;
        probe.SetVariable("debug_file", "/dev/null");
        // The list needs a started engine; English is the one pack always installed.
        if (probe.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
            return names;
        std::vector<std::string> languages;
        probe.GetAvailableLanguagesAsVector(&languages);
        for (const std::string& name : languages)
            names.append(QString::fromStdString(name));
        return names;
    }();
    return installed;
}

} // namespace vorlex
