/*
 * Judges whether a server's tool changes something or merely reads, from its annotations first and
 * its wording second. toolIsMutating looks for hints in the tool's JSON and, when they settle
 * nothing, asks toolTextHasWord up to twice, with the words of change before those of reading.
 * That function lower-cases the text, cuts it into tokens and compares them with the given list.
 * Both lists are decoded from the tables on first use and shared by later calls.
 */
#include "mcp/ToolClassification.h"

#include <QtCore/QStringView>

#include <iterator>

namespace vorlex {
namespace {

// Words that name a change, lower case. Words in scripts written without blanks are matched
// anywhere in the text, the rest at the start of a word.
constexpr const char* kMutatingWords[] = {
    // English
    "send", "delete", "remove", "create", "update", "write", "post", "put", "patch",
    "move", "archive", "modify", "edit", "insert", "add", "set", "upload", "publish",
    "merge", "close", "cancel", "execute", "run", "invite", "assign", "revoke", "dispatch",
    "submit", "approve", "reject",
    // Turkish
    "gönder", "gonder", "sil", "olustur", "oluştur", "guncelle", "güncelle", "yaz", "ekle",
    "degistir", "değiştir", "kaldır", "kaldir", "yayınla", "yayinla",
    // German
    "senden", "löschen", "loeschen", "erstellen", "aktualisieren", "schreiben", "hinzufügen",
    "hinzufuegen", "ändern", "aendern", "entfernen",
    // French
    "envoyer", "supprimer", "créer", "creer", "modifier", "écrire", "ecrire", "ajouter",
    "publier",
    // Spanish
    "enviar", "borrar", "eliminar", "crear", "actualizar", "escribir", "añadir", "anadir",
    "agregar", "publicar",
    // Catalan
    "envia", "esborra", "actualitza", "escriu", "afegeix",
    // Portuguese
    "excluir", "apagar", "criar", "atualizar", "escrever", "adicionar", "alterar",
    // Italian
    "inviare", "invia", "eliminare", "creare", "crea", "aggiornare", "aggiorna", "scrivere",
    "aggiungere", "aggiungi", "modificare", "modifica", "pubblicare", "pubblica",
    // Dutch
    "verstuur", "verzenden", "verwijder", "aanmaken", "bijwerken", "schrijf", "toevoegen",
    "wijzig", "publiceer",
    // Swedish
    "skicka", "radera", "skapa", "uppdatera", "skriv", "lägg", "lagg", "ändra", "andra",
    "publicera",
    // Danish
    "slet", "opret", "opdater", "tilføj", "tilfoj", "ændr", "aendr",
    // Norwegian
    "oppdater", "legg", "endre", "publiser",
    // Finnish
    "lähetä", "laheta", "poista", "luo", "päivitä", "paivita", "kirjoita", "lisää", "lisaa",
    "muokkaa", "julkaise",
    // Hungarian
    "küld", "kuld", "töröl", "torol", "létrehoz", "letrehoz", "frissít", "frissit",
    "hozzáad", "hozzaad", "módosít", "modosit",
    // Polish
    "wyślij", "wyslij", "usuń", "usun", "utwórz", "utworz", "aktualizuj", "zapisz", "dodaj",
    "zmień", "zmien", "opublikuj",
    // Czech
    "odeslat", "poslat", "smazat", "vytvořit", "vytvorit", "aktualizovat", "zapsat", "přidat",
    "pridat", "upravit", "publikovat",
    // Slovak
    "odoslať", "odoslat", "zmazať", "zmazat", "vytvoriť", "pridať",
    // Romanian
    "trimite", "șterge", "sterge", "creează", "creeaza", "actualizează", "actualizeaza",
    "scrie", "adaugă", "adauga", "modifică", "publică",
    // Croatian
    "pošalji", "posalji", "izbriši", "izbrisi", "stvori", "kreiraj", "ažurir", "azurir",
    "dodaj", "izmijeni", "objavi",
    // Bulgarian
    "изпрат", "изтри", "създа", "обнов", "запиш", "добав", "промен",
    // Russian
    "отправ", "удал", "созда", "запис", "измен", "опубликов",
    // Ukrainian
    "надішл", "надісл", "видал", "створ", "онов", "додай", "змін",
    // Greek
    "στείλ", "στειλ", "αποστολ", "διαγραφ", "δημιουργ", "ενημέρωσ", "ενημερωσ", "προσθήκ",
    "προσθηκ", "εγγραφ",
    // Arabic
    "إرسال", "أرسل", "حذف", "إنشاء", "أنشئ", "تحديث", "إضافة", "أضف", "تعديل", "كتابة",
    "اكتب",
    // Hindi
    "भेज", "हटा", "बनाए", "बनाना", "अपडेट", "जोड़", "लिख", "संपादित",
    // Vietnamese
    "gửi", "gui", "xóa", "xoa", "tạo", "tao", "thêm", "them", "sửa", "sua", "viết",
    "viet",
    // Indonesian
    "kirim", "hapus", "buat", "perbarui", "tambah", "ubah", "tulis",
    // Thai
    "ส่ง", "ลบ", "สร้าง", "อัปเดต", "เพิ่ม", "แก้ไข", "เขียน",
    // Japanese
    "送信", "削除", "作成", "更新", "追加", "変更", "書き込", "投稿",
    // Chinese, simplified
    "发送", "删除", "创建", "添加", "修改", "写入",
    // Chinese, traditional
    "發送", "刪除", "建立", "新增", "寫入",
    // Korean
    "전송", "삭제", "생성", "업데이트", "추가", "수정", "쓰기", "보내기", "작성",
};

// Words that name reading, lower case, matched at the start of a word.
constexpr const char* kReadWords[] = {
    "get", "list", "read", "search", "find", "fetch", "query", "view", "describe", "retrieve", "lookup", "count",
    "browse", "status", "info", "history", "show",
};

// The tables are plain char literals, so words with letters outside ASCII have to be decoded as
// UTF-8 before they can be compared with a tool's text. The end pointer is exclusive.
QStringList wordList(const char* const* begin, const char* const* end)
{
    QStringList words;
    for (const char* const* word = begin; word != end; ++word)
        words.append(QString::fromUtf8(*word));
    return words;
}

// Marks count like letters because Devanagari vowel signs are marks: if they split a word, "हटा"
// in a text would be cut to "हट", which no longer starts with the listed word. Underscores,
// hyphens and dots reach the default and do split, so "create_issue" gives "create" and "issue".
bool isWordCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

// Thai, kana, Hangul syllables and CJK ideographs are written without blanks between words.
bool hasUnspacedScript(const QString& word)
{
    // One character in these ranges decides for the whole word: "書き込" qualifies at its first,
    // while "удал" runs through to false and is matched by token.
    for (const char32_t c : word.toUcs4()) {
        if ((c >= 0x0E00 && c <= 0x0E7F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF)
            || (c >= 0x4E00 && c <= 0x9FFF))
            return true;
    }
    return false;
}

// Runs of separators yield no empty pieces. Case changes do not split: "createIssue" arrives
// lower-cased as the single token "createissue", of which just the beginning can match a listed
// word.
QStringList tokens(const QString& text)
{
    QStringList pieces;
    QString current;
    for (const char32_t c : text.toUcs4()) {
        if (isWordCharacter(c)) {
            current += QString::fromUcs4(&c, 1);
        } else if (!current.isEmpty()) {
            pieces.append(current);
            current.clear();
        }
    }
    // The last token has no separator after it to push it out, so it is added here; a text of
    // separators alone leaves the list empty.
    if (!current.isEmpty())
        pieces.append(current);
    return pieces;
}

} // namespace

const QStringList& mutatingWords()
{
    // A function-local static is initialised once, even with concurrent first calls, and the
    // returned reference stays valid while the program runs.
    static const QStringList words = wordList(std::begin(kMutatingWords), std::end(kMutatingWords));
    return words;
}

const QStringList& readWords()
{
    static const QStringList words = wordList(std::begin(kReadWords), std::end(kReadWords));
    return words;
}

bool toolTextHasWord(const QStringList& words, const QString& name, const QString& description)
{
    // The blank keeps the end of the name and the start of the description from growing into one
    // token. Lower-casing is needed because the comparisons below respect case and the tables are
    // in lower case.
    const QString text = (name + QLatin1Char(' ') + description).toLower();
    const QStringList pieces = tokens(text);
    for (const QString& word : words) {
        if (hasUnspacedScript(word)) {
            if (text.contains(word))
                return true;
            // The substring search already covered the whole text, token starts included, so the
            // token loop could find nothing more for this word.
            continue;
        }
        // Comparing beginnings lets one entry cover inflected forms: "delete" matches "deletes"
        // and "deleted". It also means that a short entry such as "set" covers "settings", so a
        // new word should be checked for the longer words it begins.
        for (const QString& piece : pieces)
            if (piece.startsWith(word))
                return true;
    }
    return false;
}

bool toolIsMutating(const JSONValue& tool, const QString& name, const QString& description)
{
    if (const JSONValue* annotations = tool.member("annotations"); annotations && annotations->isObject()) {
        // A boolean here settles the matter in both directions: false makes even a tool named
        // "get_page" mutating. A value of another type is passed over as if the hint were absent.
        if (const JSONValue* readOnly = annotations->member("readOnlyHint"); readOnly && readOnly->isBool())
            return !*readOnly->boolValue();
        // Just a literal true decides. False says no more than that nothing is destroyed, which a
        // tool that creates things can claim too, so the wording is still examined.
        if (const JSONValue* destructive = annotations->member("destructiveHint"); destructive && *destructive == JSONValue(true))
            return true;
    }
    // This has to come before the reading words: "Get or update a record" holds both kinds and
    // must count as a change.
    if (toolTextHasWord(mutatingWords(), name, description))
        return true;
    // The negation makes mutating the fallback: "ping" with an empty description matches neither
    // list and returns true.
    return !toolTextHasWord(readWords(), name, description);
}

} // namespace vorlex
