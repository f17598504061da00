#pragma once

#include "foundation/Personalization.h"
#include "recall/memory/MemoryViewModel.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vorlex {

class SettingsView;

// The personalization page over the page's profile: the toggle, the four drafts with their
// saves, the personality list with the user's own personalities and their editor, the trait
// chips, the reply length and form of address, reset and the developer's prompt preview. Every
// change of the profile stores the whole of it at once; the page keeps its own value, not the
// normalised copy the store writes, so a trailing space saved in a field stays on the page.
class PersonalizationSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for the settings page.")
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool resetShown READ resetShown NOTIFY changed)
    Q_PROPERTY(bool nicknameDirty READ nicknameDirty NOTIFY changed)
    Q_PROPERTY(bool occupationDirty READ occupationDirty NOTIFY changed)
    Q_PROPERTY(bool traitsDirty READ traitsDirty NOTIFY changed)
    Q_PROPERTY(bool aboutDirty READ aboutDirty NOTIFY changed)
    Q_PROPERTY(QVariantList personalityChoices READ personalityChoices NOTIFY changed)
    Q_PROPERTY(QString personality READ personality NOTIFY changed)
    Q_PROPERTY(QVariantList lengthChoices READ lengthChoices NOTIFY changed)
    Q_PROPERTY(QVariantList addressChoices READ addressChoices NOTIFY changed)
    Q_PROPERTY(QString length READ length NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QVariantList traitChips READ traitChips NOTIFY changed)
    Q_PROPERTY(bool createShown READ createShown NOTIFY changed)
    Q_PROPERTY(bool editShown READ editShown NOTIFY changed)
    Q_PROPERTY(bool fullShown READ fullShown NOTIFY changed)
    Q_PROPERTY(QString fullCaption READ fullCaption NOTIFY changed)
    Q_PROPERTY(bool editorOpen READ editorOpen NOTIFY changed)
    Q_PROPERTY(QString editorTitle READ editorTitle NOTIFY changed)
    Q_PROPERTY(QString draftName READ draftName NOTIFY changed)
    Q_PROPERTY(QString draftInstruction READ draftInstruction NOTIFY changed)
    Q_PROPERTY(bool draftSavable READ draftSavable NOTIFY changed)
    Q_PROPERTY(bool devMode READ devMode NOTIFY changed)
    Q_PROPERTY(QString promptPreview READ promptPreview NOTIFY changed)
    Q_PROPERTY(vorlex::MemoryViewModel* memory READ memory CONSTANT)

public:
    static constexpr int customLimit = 10;
    static constexpr int previewLimit = 70;

    explicit PersonalizationSection(SettingsView& view, QObject* parent = nullptr);
    ~PersonalizationSection() override;

    // The memory page's model over the program's memory center, made when the page first
    // shows it.
    MemoryViewModel* memory();

    Q_INVOKABLE void setEnabled(bool enabled);
    // Copy a draft into the profile as it stands; the store trims.
    Q_INVOKABLE void commitNickname();
    Q_INVOKABLE void commitOccupation();
    Q_INVOKABLE void commitTraits();
    Q_INVOKABLE void commitAbout();
    // The empty profile, and the four drafts emptied; an open editor stays open.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void startNewCustom();
    Q_INVOKABLE void editSelected();
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void setDraftName(const QString& name);
    Q_INVOKABLE void setDraftInstruction(const QString& instruction);
    // Stores the draft trimmed and selects it; ignored while its name or instruction is blank.
    Q_INVOKABLE void saveCustom();
    Q_INVOKABLE void cancelCustom();
    // Adds the trait to the traits draft, or takes it out; only the draft changes.
    Q_INVOKABLE void toggleTrait(const QString& label);
    // A personality by its stored form: a preset's raw value or "custom:" and the id.
    Q_INVOKABLE void selectPersonality(const QString& value);
    Q_INVOKABLE void setLength(const QString& value);
    Q_INVOKABLE void setAddress(const QString& value);

    bool enabled() const;
    bool resetShown() const;
    bool nicknameDirty() const;
    bool occupationDirty() const;
    bool traitsDirty() const;
    bool aboutDirty() const;
    // The nine presets, then the user's own, as value, title, detail.
    QVariantList personalityChoices() const;
    QString personality() const;
    QVariantList lengthChoices() const;
    QVariantList addressChoices() const;
    QString length() const;
    QString address() const;
    // The twelve suggestions as label, selected and symbol.
    QVariantList traitChips() const;
    bool createShown() const;
    bool editShown() const;
    bool fullShown() const;
    QString fullCaption() const;
    bool editorOpen() const;
    QString editorTitle() const;
    QString draftName() const;
    QString draftInstruction() const;
    bool draftSavable() const;
    // Read from the settings at each call, as the page is built.
    bool devMode() const;
    QString promptPreview() const;

    // An instruction on one line: line feeds as " ⏎ ", tabs as spaces, cut at 70 with "…".
    static QString instructionPreview(const QString& instruction);

Q_SIGNALS:
    void changed();

private:
    // Sets the page's profile and stores it, when it changed.
    void apply(const Personalization& profile);
    const Personalization& profile() const;

    QPointer<SettingsView> m_view;
    std::unique_ptr<MemoryViewModel> m_memory;
};

} // namespace vorlex
