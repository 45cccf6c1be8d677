#include "data_support.h"

#include "accounts.h"

#include "connection.h"
#include "core_tables.h"
#include "critical_calls.h"
#include "database_copy.h"
#include "journal.h"
#include "lab_reports.h"
#include "records.h"
#include "workstations.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSysInfo>

#include <csignal>

namespace {

int count_of(const QString& table) {
    return select_first(QString("select count(*) from %1").arg(table)).value->value(0).toInt();
}

} // namespace

class TestAdmin : public QObject {
    Q_OBJECT

private slots:
    void init_creates_a_database_and_never_overwrites();
    void render_writes_a_pdf();
    void render_refuses_bad_requests_data();
    void render_refuses_bad_requests();
    void backup_and_restore_round_trip();
    void restore_never_replaces_a_database_in_use();
    void users_are_added_changed_disabled_and_listed();
    void check_codes_names_the_lines_no_screen_takes();
    void account_texts_are_checked_and_changes_journalled();
    void a_password_is_asked_for_on_a_terminal_and_never_echoed();
    void a_server_password_is_never_printed();
    void the_journal_of_a_report_and_its_anchor();
    void a_program_that_ends_leaves_no_workstation_behind();
    void a_reader_at_start_is_no_restore();
};

void TestAdmin::backup_and_restore_round_trip() {
    ProgramFolder folder;
    QTemporaryDir backups;
    const QString db = folder.database_path();
    for (int id = 1; id <= 3; ++id)
        QVERIFY(add_patient(kStaff, minimal_patient(id, QString("Patient %1").arg(id), "", "")).ok());
    QVERIFY(add_row("test_main", {{"lab_id", 1}, {"patient_id", 1}, {"test", "Serology"}}).ok());
    QVERIFY(
        add_row("Serology", {{"lab_id", 1}, {"item", "ASLO (N : Negative)"}, {"result", "Positive"}}).ok());
    close_connection();

    // What a killed backup left behind an hour ago goes; another backup's copy in the making stays.
    for (const char* name : {".partial-killed.mdb", ".partial-killed.mdb-journal", ".partial-running.mdb"}) {
        QFile f(backups.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("part of a copy");
        f.flush();
        if (QString(name).contains("killed"))
            f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    }
    Run made = admin({"backup", "--db", db, "--to", backups.path()});
    QCOMPARE(made.exit_code, 0);
    QVERIFY(!QFile::exists(backups.filePath(".partial-killed.mdb")));
    QVERIFY(!QFile::exists(backups.filePath(".partial-killed.mdb-journal")));
    QVERIFY(QFile::remove(backups.filePath(".partial-running.mdb")));
    // Killed a moment ago: its lock file names a process that is gone, so its copy goes at once;
    // a backup at work holds its lock, and its copy stays.
    for (const char* name : {".partial-dead.mdb", ".partial-working.mdb"}) {
        QFile f(backups.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("part of a copy");
    }
    {
        QFile dead_lock(backups.filePath(".partial-dead.mdb.lock"));
        QVERIFY(dead_lock.open(QIODevice::WriteOnly));
        dead_lock.write(QString("999999\ntavora-lab-admin\n%1\n").arg(QSysInfo::machineHostName()).toUtf8());
    }
    QLockFile working(backups.filePath(".partial-working.mdb.lock"));
    QVERIFY(working.tryLock(0));
    QCOMPARE(admin({"backup", "--db", db, "--to", backups.path()}).exit_code, 0);
    QVERIFY(!QFile::exists(backups.filePath(".partial-dead.mdb")));
    QVERIFY(QFile::exists(backups.filePath(".partial-working.mdb")));
    working.unlock();
    QVERIFY(QFile::remove(backups.filePath(".partial-working.mdb")));
    QFile::remove(backups.filePath(".partial-dead.mdb.lock"));
    const QStringList files = QDir(backups.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files.size(), 2); // the copy and its journal anchor
    QVERIFY(files[0].startsWith("tavora lab") && files[0].endsWith(".mdb"));
    QCOMPARE(files[1], files[0] + ".anchor");
    const QString copy = backups.filePath(files[0]);
    QCOMPARE(QFile::permissions(copy) & 0x0777, QFileDevice::Permissions(0x0640));
    QVERIFY(made.out.contains(files[0]));

    // Later work, then a restore while another program holds the file: refused.
    QVERIFY(add_patient(kStaff, minimal_patient(4, "After the backup", "", "")).ok());
    close_connection(); // this program leaves the registry of running programs
    QSqlQuery hold(folder.other_workstation());
    QVERIFY(hold.exec("BEGIN IMMEDIATE"));
    Run refused = admin({"restore", copy, "--db", db});
    QVERIFY(refused.exit_code != 0);
    QVERIFY2(refused.err.contains("in use"), qPrintable(refused.err));
    QVERIFY(hold.exec("ROLLBACK"));

    // A file that is not a backup of ours is refused too.
    QFile junk(backups.filePath("junk.mdb"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a database at all");
    junk.close();
    QVERIFY(admin({"restore", junk.fileName(), "--db", db}).exit_code != 0);

    Run restored = admin({"restore", copy, "--db", db});
    QCOMPARE(restored.exit_code, 0);
    QCOMPARE(integrity_problems(db), QString());
    QCOMPARE(count_of("registration"), 3);
    QCOMPARE(select_first("select result from Serology where lab_id = 1").value->text(0),
             QString("Positive"));
    QVERIFY(QFile::exists(db + ".before-restore"));
    QCOMPARE(integrity_problems(db + ".before-restore"), QString());
}

void TestAdmin::restore_never_replaces_a_database_in_use() {
    // This test process is the program at a workstation: its connection
    // registers it, and its heartbeat runs. The admin tool is a process of its own.
    ProgramFolder folder;
    QTemporaryDir backups;
    const QString db = folder.database_path();
    int told = 0;
    set_on_file_replaced([&told] { ++told; });
    auto report = [](qint64 lab) {
        return save_report(
            kStaff, {std::nullopt, {lab, 1, "", "", "Serology", "", "N"}, "Serology", {{0, "RA", "+"}}});
    };
    QVERIFY(add_patient(kStaff, minimal_patient(1, "Asha", "", "")).ok());
    QVERIFY(report(1).ok());
    QCOMPARE(admin({"backup", "--db", db, "--to", backups.path()}).exit_code, 0);
    const QString copy = backups.filePath(QDir(backups.path()).entryList(QDir::Files).value(0));
    QVERIFY(report(2).ok()); // after the backup

    // Idle at the menu, holding no lock: refused, naming where the program runs.
    Run refused = admin({"restore", copy, "--db", db});
    QVERIFY(refused.exit_code != 0);
    QVERIFY2(refused.err.contains("is in use: the program is open on " + QSysInfo::machineHostName()),
             qPrintable(refused.err));
    QVERIFY(find_report(2).value);

    // The program closed: restored.
    close_connection();
    QCOMPARE(admin({"restore", copy, "--db", db}).exit_code, 0);
    QVERIFY(!find_report(2).value);        // the connection opens again, on the restored file
    QCOMPARE(count_of("workstations"), 1); // this program alone, registered afresh

    // Forced while the program runs: its heartbeat finds the file replaced and tells the user,
    // and its next save goes into the restored file.
    QVERIFY(report(3).ok());
    set_heartbeat_ms_for_tests(50);
    Run forced = admin({"restore", copy, "--db", db, "--force"});
    QCOMPARE(forced.exit_code, 0);
    QVERIFY2(forced.out.contains("Forced: the program was open on"), qPrintable(forced.out));
    QTRY_COMPARE(told, 1);
    QVERIFY(!find_report(3).value);
    QVERIFY(report(4).ok());
    // Without a heartbeat in between, the save itself finds out: nothing stored, and the next one is.
    set_heartbeat_ms_for_tests(kHeartbeatSeconds * 1000);
    QCOMPARE(admin({"restore", copy, "--db", db, "--force"}).exit_code, 0);
    const DbError replaced = report(5);
    QCOMPARE(replaced.kind, DbError::Kind::Replaced);
    QVERIFY(replaced.description.contains("restored from a backup"));
    QVERIFY(!find_report(5).value);
    QVERIFY(report(5).ok());
    close_connection();
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "restored");
        raw.setDatabaseName(db);
        QVERIFY(raw.open());
        QSqlQuery q(raw);
        QVERIFY(q.exec("select group_concat(lab_id) from (select lab_id from test_main order by lab_id)"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("1,5"));
    }
    QSqlDatabase::removeDatabase("restored");
    set_on_file_replaced(nullptr);

    // Into a file that does not exist yet: nothing kept beside it.
    const QString fresh = QDir(folder.path()).filePath("fresh.mdb");
    Run made = admin({"restore", copy, "--db", fresh});
    QCOMPARE(made.exit_code, 0);
    QVERIFY(!made.out.contains("before-restore"));
    QVERIFY(QFile::exists(fresh) && !QFile::exists(fresh + ".before-restore"));
}

void TestAdmin::init_creates_a_database_and_never_overwrites() {
    QTemporaryDir dir;
    const QString path = dir.filePath("tavora lab.mdb");
    Run first = admin({"init", path});
    QCOMPARE(first.exit_code, 0);
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFile::permissions(path) & 0x0777, QFileDevice::Permissions(0x0660)); // owner and group only
    set_program_folder(dir.path());
    QCOMPARE(next_patient_id().value, 1);
    QVERIFY(add_patient(kStaff, minimal_patient(1, "Kept", "", "")).ok());
    close_connection();
    Run again = admin({"init", path});
    QVERIFY(again.exit_code != 0);
    QVERIFY(again.err.contains("exists already"));
    QCOMPARE(find_patient(1).value->patient_name, QString("Kept"));
    close_connection();
    set_program_folder(QString());
    QVERIFY(admin({"init"}).exit_code != 0);
    QVERIFY(admin({"bogus", path}).err.contains("usage"));
}

void TestAdmin::render_writes_a_pdf() {
    ProgramFolder folder;
    QVERIFY(add_patient(kStaff, minimal_patient(1, "Asha", "34", "F")).ok());
    QVERIFY(add_row("test_main",
                    {{"lab_id", 4}, {"patient_id", 1}, {"test", "Widal test"}, {"t_date", "2026-12-09"}})
                .ok());
    QVERIFY(add_row("widal_test", {{"lab_id", 4}, {"item", "S typh1 \"O\""}, {"result", "1:320"}}).ok());
    const QString pdf = folder.path() + "/out.pdf";
    qunsetenv("XDG_RUNTIME_DIR"); // as under a scheduler, with no desktop session
    Run r = admin({"render", QStringLiteral(REPORT_FILES_DIR) + "/widal_test.rpt", "--db",
                   folder.database_path(), "--formula", "{test_main.lab_ID} = 4", "--pdf", pdf});
    QCOMPARE(r.exit_code, 0);
    QCOMPARE(r.err, QString()); // not a word on standard error when all went well
    QVERIFY(QFile(pdf).size() > 1000);
}

void TestAdmin::render_refuses_bad_requests_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QString rpt = QStringLiteral(REPORT_FILES_DIR) + "/widal_test.rpt";
    QTest::newRow("no pdf") << QStringList{"render", rpt, "--db", "DB"} << "usage";
    QTest::newRow("unknown option") << QStringList{"render", rpt, "--db", "DB", "--pdf", "x.pdf", "--fast"}
                                    << "usage";
    QTest::newRow("missing database")
        << QStringList{"render", rpt, "--db", "/nowhere/x.mdb", "--pdf", "x.pdf"} << "does not exist";
    QTest::newRow("missing report file")
        << QStringList{"render", "/nowhere/x.rpt", "--db", "DB", "--pdf", "x.pdf"} << "cannot be found";
    QTest::newRow("a report of one record, no formula")
        << QStringList{"render", rpt, "--db", "DB", "--pdf", "x.pdf"} << "needs a selection formula";
    QTest::newRow("journal of a lab id that is no number")
        << QStringList{"journal", "--db", "DB", "--lab", "abc"} << "takes a whole number";
    QTest::newRow("journal of a patient that is no number")
        << QStringList{"journal", "--db", "DB", "--patient", "7; drop"} << "takes a whole number";
    QTest::newRow("bad formula") << QStringList{"render", rpt,         "--db",
                                                "DB",     "--formula", "{test_main.lab_ID} = 1 or 1=1",
                                                "--pdf",  "x.pdf"}
                                 << "is not of the form";
}

void TestAdmin::render_refuses_bad_requests() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    ProgramFolder folder;
    for (QString& a : args) {
        if (a == "DB") a = folder.database_path();
        if (a == "x.pdf") a = folder.path() + "/x.pdf";
    }
    Run r = admin(args);
    QVERIFY(r.exit_code != 0);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(!QFile::exists(folder.path() + "/x.pdf"));
}

void TestAdmin::users_are_added_changed_disabled_and_listed() {
    ProgramFolder folder;
    const QString db = folder.database_path();
    auto login = [&](const QString& name, const QString& password) {
        forget_failed_logins();
        return check_login(database().value, name, password).outcome;
    };
    using Outcome = LoginCheck::Outcome;
    // A new account: the password from the standard input, at least eight characters.
    QCOMPARE(admin({"user", "add", "meera", "--name", "Dr. Meera Rao", "--role", "pathologist",
                    "--qualification", "MD (Pathology)", "--db", db},
                   "short\n")
                 .exit_code,
             1);
    const Run added = admin({"user", "add", "meera", "--name", "Dr. Meera Rao", "--role", "pathologist",
                             "--qualification", "MD (Pathology)", "--db", db},
                            "Slide-42 stain\n");
    QVERIFY2(added.exit_code == 0, qPrintable(added.err));
    QCOMPARE(
        admin({"user", "add", "MEERA ", "--name", "x", "--role", "reception", "--db", db}, "another-one\n")
            .err.trimmed(),
        QString("tavora-lab-admin: MEERA  exists already"));
    QCOMPARE(admin({"user", "add", "x", "--name", "x", "--role", "surgeon", "--db", db}, "another-one\n")
                 .exit_code,
             2);
    // The name as the login screen trims it, in any case; the password exactly.
    QCOMPARE(login(" Meera ", "Slide-42 stain"), Outcome::Accepted);
    QCOMPARE(login("meera", "slide-42 stain"), Outcome::Refused);
    const auto account = check_login(database().value, "meera", "Slide-42 stain").account;
    QCOMPARE(account->full_name, QString("Dr. Meera Rao"));
    QCOMPARE(account->role, Role::Pathologist);
    // A new password; then disabled: refused whatever is typed.
    QCOMPARE(admin({"user", "passwd", "meera", "--db", db}, "New slide 7\n").exit_code, 0);
    QCOMPARE(login("meera", "Slide-42 stain"), Outcome::Refused);
    QCOMPARE(login("meera", "New slide 7"), Outcome::Accepted);
    QCOMPARE(admin({"user", "disable", "meera", "--db", db}).exit_code, 0);
    QCOMPARE(login("meera", "New slide 7"), Outcome::Refused);
    QCOMPARE(admin({"user", "disable", "nobody", "--db", db}).exit_code, 1);
    const Run listed = admin({"user", "list", "--db", db});
    QVERIFY(listed.out.contains("meera\tpathologist\tDr. Meera Rao\tMD (Pathology)\tdisabled"));
    QVERIFY(listed.out.contains("orbax\tsenior-technician"));
    // The laboratory's setting for verified reports.
    QCOMPARE(admin({"settings", "set", "require-verification", "maybe", "--db", db}).exit_code, 2);
    QCOMPARE(admin({"settings", "set", "require-verification", "on", "--db", db}).exit_code, 0);
    QCOMPARE(setting(database().value, kRequireVerification), QString("on"));
    // No password is stored or shown in clear: not in the file's bytes, not in the listing.
    close_connection();
    QFile file(db);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains("Slide-42") && !bytes.contains("New slide") && !bytes.contains("pelun"));
    QVERIFY(!listed.out.contains("argon2"));
}

void TestAdmin::check_codes_names_the_lines_no_screen_takes() {
    const Run shipped = admin({"check-codes", REPORT_FILES_DIR "/analyzer_codes.tsv"});
    QVERIFY2(shipped.exit_code == 0, qPrintable(shipped.err));
    QVERIFY(shipped.out.contains("codes, every one fills a box of a test screen"));
    QTemporaryDir dir;
    QFile codes(dir.filePath("codes.tsv"));
    QVERIFY(codes.open(QIODevice::WriteOnly));
    codes.write("code\ttest\titem\tunit\nNA\tBiochemistry report\tSerum sodium\n");
    codes.close();
    const Run bad = admin({"check-codes", codes.fileName()});
    QCOMPARE(bad.exit_code, 1);
    QVERIFY2(bad.err.contains("line 2: NA: Biochemistry report has no item \"Serum sodium\""),
             qPrintable(bad.err));
    QVERIFY(admin({"check-codes", dir.filePath("missing.tsv")}).err.contains("cannot be read"));
}

TAVORA_DATA_TEST_MAIN(TestAdmin)
#include "test_admin.moc"

// Logins and names that would spoof or break a display, and a password of
// blanks, are refused by name; nothing is stored. Every change of an account
// is journalled under who made it, never with a hash.
void TestAdmin::account_texts_are_checked_and_changes_journalled() {
    ProgramFolder folder;
    const QString db = folder.database_path();
    const struct {
        QString login, name, password, rule;
    } refused[] = {
        {"\x1b[31mevil", "Evil", "long enough", "only letters, digits"},
        {"two\nlines", "Two", "long enough", "only letters, digits"},
        {"tab\there", "Tab", "long enough", "only letters, digits"},
        {QString::fromUtf8("\u202Eevil"), "Evil", "long enough", "only letters, digits"},
        {QString::fromUtf8("orb\u200Bax"), "Look-alike", "long enough", "only letters, digits"},
        {QString(10000, u'a'), "Long", "long enough", "at most 32 characters"},
        {"plain", "Dr. \x1b[2JEvil", "long enough", "control or formatting characters"},
        {"plain", QString::fromUtf8("Dr. \u202EliveD"), "long enough", "control or formatting characters"},
        {"plain", QString(101, u'n'), "long enough", "at most 100 characters"},
        {"plain", "Plain", "        ", "only blanks"},
        {"plain", "Plain", "short", "at least 8 characters"},
    };
    const int users = count_of("users");
    for (const auto& r : refused) {
        const Run run =
            admin({"user", "add", r.login, "--name", r.name, "--role", "administrator", "--db", db},
                  r.password.toUtf8() + "\n");
        QVERIFY2(run.exit_code == 1 && run.err.contains(r.rule), qPrintable(run.err));
    }
    QCOMPARE(count_of("users"), users);
    // Unique without regard to case.
    QCOMPARE(admin({"user", "add", "Meera", "--name", "Dr. Meera Rao", "--role", "pathologist", "--db", db},
                   "Slide-42 stain\n")
                 .exit_code,
             0);
    QVERIFY(admin({"user", "add", "mEERA", "--name", "x", "--role", "reception", "--db", db}, "another-one\n")
                .err.contains("exists already"));
    for (const QStringList& change : {QStringList{"passwd", "meera"},
                                      {"disable", "meera"},
                                      {"enable", "meera"},
                                      {"role", "meera", "technician"}}) {
        const Run run = admin(QStringList{"user"} << change << "--db" << db, "New slide 7\n");
        QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    }
    QCOMPARE(check_login(database().value, "meera", "New slide 7").account->role, Role::Technician);
    QSqlQuery q(database().value);
    QVERIFY(q.exec(
        "SELECT action, user_name, old_values FROM change_log WHERE table_name = 'users' ORDER BY id"));
    QStringList actions;
    while (q.next()) {
        actions << q.value(0).toString();
        QVERIFY(q.value(1).toString().endsWith("(tavora-lab-admin)"));
        QVERIFY(!q.value(2).toString().contains("argon2"));
        QVERIFY(q.value(2).toString().contains("\"login\":\"Meera\""));
    }
    QCOMPARE(actions, (QStringList{"add user", "password", "disable user", "enable user", "change role"}));
    QVERIFY(admin({"journal", "--verify", "--db", db}).out.contains("intact"));
}

// On a terminal the password is asked for by name, twice, and never echoed;
// two different answers change nothing.
void TestAdmin::a_password_is_asked_for_on_a_terminal_and_never_echoed() {
    ProgramFolder folder;
    const QString db = folder.database_path();
    const QString script = QFINDTESTDATA("support/on_terminal.py");
    QVERIFY(!script.isEmpty());
    const Run typed =
        run_program("python3", {script, "Password for tamor: ", "Typed-at-9", "(again): ", "Typed-at-9", "--",
                                ADMIN_TOOL, "user", "passwd", "tamor", "--db", db});
    QVERIFY2(typed.exit_code == 0, qPrintable(typed.out + typed.err));
    QVERIFY(typed.out.contains("Password for tamor: "));
    QVERIFY(typed.out.contains("Password for tamor (again): "));
    QVERIFY(!typed.out.contains("Typed-at-9"));
    QCOMPARE(check_login(database().value, "tamor", "Typed-at-9").outcome, LoginCheck::Outcome::Accepted);
    const Run differ =
        run_program("python3", {script, "Password for tamor: ", "First-one-1", "(again): ", "Second-one-2",
                                "--", ADMIN_TOOL, "user", "passwd", "tamor", "--db", db});
    QCOMPARE(differ.exit_code, 1);
    QVERIFY(differ.out.contains("the two passwords differ; nothing was changed"));
    QCOMPARE(check_login(database().value, "tamor", "Typed-at-9").outcome, LoginCheck::Outcome::Accepted);
}

void TestAdmin::a_server_password_is_never_printed() {
    const QString url = "postgresql://lab:S3cret-pw@127.0.0.1:9/tavora";
    for (const QStringList& command : {QStringList{"journal", "--db", url},
                                       {"journal", "--verify", "--db", url},
                                       {"user", "list", "--db", url},
                                       {"user", "disable", "x", "--db", url},
                                       {"settings", "set", "require-verification", "on", "--db", url},
                                       {"check", "--db", url},
                                       {"upgrade", "--db", url},
                                       {"backup", "--db", url, "--to", QDir::tempPath()}}) {
        const Run run = admin(command);
        QVERIFY2(run.exit_code != 0, qPrintable(command.join(' ')));
        QVERIFY2(!(run.out + run.err).contains("S3cret"), qPrintable(run.err));
        QVERIFY2(run.err.contains("127.0.0.1"), qPrintable(run.err));
    }
}

// A report's journal holds its verification and its critical call with its
// own changes; the anchor printed once checks the journal later.
void TestAdmin::the_journal_of_a_report_and_its_anchor() {
    ProgramFolder folder;
    const QString db = folder.database_path();
    QVERIFY(add_patient(kStaff, minimal_patient(1, "Asha", "", "")).ok());
    QVERIFY(save_report(kStaff,
                        {std::nullopt, {7, 1, "", "", "Serology", "", "N"}, "Serology", {{0, "ASLO", "1"}}})
                .ok());
    QVERIFY(in_transaction([] { return note_critical_findings(7, {"Potassium 6.8"}); }).ok());
    QVERIFY(
        record_critical_call(kStaff, 7, "Potassium 6.8", {"Asha", "Dr. Rao", "2026-12-10T10:00:00"}).ok());
    QVERIFY(verify_report({"meera", Role::Pathologist}, *report_snapshot("Serology", 7).value).ok());
    const Run listed = admin({"journal", "--db", db, "--lab", "7"});
    for (const char* action : {"create test_main 7", "critical critical_calls 7",
                               "critical call critical_calls 7", "verify report_signoff 7"})
        QVERIFY2(listed.out.contains(action), qPrintable(listed.out));

    const Run anchor = admin({"journal", "--anchor", "--db", db});
    QVERIFY(QRegularExpression("^5 [0-9a-f]{64}\n$").match(anchor.out).hasMatch());
    QVERIFY(
        admin({"journal", "--verify", "--anchor", anchor.out.trimmed(), "--db", db}).out.contains("intact"));
    QVERIFY(execute("DELETE FROM change_log WHERE id = 5").ok());
    const Run cut = admin({"journal", "--verify", "--anchor", anchor.out.trimmed(), "--db", db});
    QCOMPARE(cut.exit_code, 1);
    QVERIFY(cut.err.contains("rows after the anchor's last were removed"));
    QCOMPARE(admin({"journal", "--verify", "--anchor", "5 nothex", "--db", db}).exit_code, 2);
}

// Ended by its exit icon or by a stop signal (a logout, a shutdown), the
// program removes its registration: a restore goes ahead at once. A row left
// by a process of this machine that is gone (killed outright) counts for nothing.
void TestAdmin::a_program_that_ends_leaves_no_workstation_behind() {
    ProgramFolder folder;
    const QString db = folder.database_path();
    QTemporaryDir backups;
    QCOMPARE(admin({"backup", "--db", db, "--to", backups.path()}).exit_code, 0);
    const QString backup = QDir(backups.path()).filePath(QDir(backups.path()).entryList({"*.mdb"}).value(0));
    close_connection();
    for (const char* how : {"exit-icon", "SIGTERM", "SIGHUP", "SIGINT", "SIGKILL"}) {
        QProcess program;
        program.start(WORKSTATION_PROGRAM,
                      {folder.path(), QString(how) == "exit-icon" ? "exit-icon" : "wait"});
        QVERIFY(program.waitForReadyRead(10000));
        QCOMPARE(program.readAllStandardOutput(), QByteArray("registered\n"));
        QCOMPARE(live_workstations(db).value.size(), 1);
        const qint64 pid = program.processId();
        const int signal = QString(how) == "SIGTERM"   ? SIGTERM
                           : QString(how) == "SIGHUP"  ? SIGHUP
                           : QString(how) == "SIGINT"  ? SIGINT
                           : QString(how) == "SIGKILL" ? SIGKILL
                                                       : 0;
        if (signal) ::kill(pid_t(pid), signal);
        QVERIFY(program.waitForFinished(10000));
        if (signal != SIGKILL) {
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(number_of("SELECT count(*) FROM workstations WHERE pid = ?", {pid}), 0);
        }
        close_connection();
        QVERIFY2(live_workstations(db).value.isEmpty(), how);
        const Run restored = admin({"restore", backup, "--db", db});
        QVERIFY2(restored.exit_code == 0, qPrintable(QString(how) + ": " + restored.err));
    }
}

// A program that starts while another connection reads the file (a backup,
// a check) cannot commit its registration yet: it is not told the file was
// restored, and its saves go through once the reader is done.
void TestAdmin::a_reader_at_start_is_no_restore() {
    if (testing_on_server()) QSKIP("a server's readers never hold a writer");
    ProgramFolder folder;
    QVERIFY(add_patient(kStaff, minimal_patient(1, "Asha", "", "")).ok());
    close_connection();
    set_busy_timeout_for_tests(300);
    QSqlDatabase reader = folder.other_workstation();
    QSqlQuery q(reader);
    QVERIFY(q.exec("BEGIN") && q.exec("SELECT count(*) FROM registration") && q.next());
    QVERIFY(database().ok()); // opens, but cannot register while the reader holds the file
    QCOMPARE(number_of("SELECT count(*) FROM workstations"), 0);
    q.finish();
    QVERIFY(q.exec("COMMIT"));
    set_busy_timeout_for_tests(0);
    const DbError saved = save_report(
        kStaff, {std::nullopt, {1, 1, "", "", "Serology", "", "N"}, "Serology", {{0, "ASLO", "1"}}});
    QVERIFY2(saved.ok(), qPrintable(saved.description));
    // A real restore is still told.
    QTemporaryDir backups;
    QCOMPARE(admin({"backup", "--db", folder.database_path(), "--to", backups.path()}).exit_code, 0);
    const QString backup = QDir(backups.path()).filePath(QDir(backups.path()).entryList({"*.mdb"}).value(0));
    close_connection();
    QVERIFY(database().ok());
    QCOMPARE(number_of("SELECT count(*) FROM workstations"), 1);
    QCOMPARE(admin({"restore", backup, "--db", folder.database_path(), "--force"}).exit_code, 0);
    QCOMPARE(save_report(kStaff,
                         {std::nullopt, {2, 1, "", "", "Serology", "", "N"}, "Serology", {{0, "ASLO", "1"}}})
                 .kind,
             DbError::Kind::Replaced);
}
