#pragma once
#include <QDialog>
#include <QString>
#include "Session.h"

class QLabel;
class QPushButton;
class QTextEdit;

namespace orv {

// Name, version, licence text and the two contact lines. Shown modally and released after use.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(const AppSettings &settings, QWidget *parent = nullptr);
    // `programDir` is where the licence is read from (the program's own directory by default).
    AboutWindow(const AppSettings &settings, const QString &programDir, QWidget *parent = nullptr);

private:
    void Build();
    void LoadLicence(const QString &programDir);
    void OpenWebPage();
    void StartSupportMail();

    AppSettings settings_;
    QLabel *Label1_0 = nullptr;
    QLabel *VersionLabel = nullptr;
    QLabel *Label1_2 = nullptr;
    QTextEdit *RichTextBox1 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QPushButton *Command1 = nullptr;
};

} // namespace orv
