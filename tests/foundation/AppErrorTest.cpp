/*
 * Throws an AppError with non-ASCII text and checks, through the std::exception base, that what()
 * gives its UTF-8 bytes and both QString accessors the unchanged text.
 */
#include "foundation/AppError.h"

using namespace vorlex;

TEST(AppError, CarriesItsMessageAsDescriptionAndUtf8)
{
    const QString message = QStringLiteral("Bağlantı kurulamadı — tekrar deneyin.");
    try {
        throw AppError(message);
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), message.toUtf8().constData());
        const auto& appError = dynamic_cast<const AppError&>(error);
        EXPECT_EQ(appError.message(), message);
        EXPECT_EQ(appError.localizedDescription(), message);
    }
}
