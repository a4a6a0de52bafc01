// The second engine: database locations and password files, the adaptation of the server's SQL and of
// client SQL, and (on the test PostgreSQL server) least privilege, the guarded SELECT, two servers on one
// database and the copy of a SQLite database.
#include "CopyDatabase.h"
#include "PgDialect.h"
#include "ServerEnv.h"
#include "SqlGuard.h"
#include "platform/Automation.h"
#include "platform/SocketConnection.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

using namespace kvxsrv;
using kvx::Variant;

namespace {

#define POSTGRES_ONLY()                                                                                      \
    do {                                                                                                     \
        if (!apptest::onPostgres()) GTEST_SKIP() << "needs the test PostgreSQL server";                      \
    } while (0)

std::unique_ptr<kvx::SocketConnection> remote(int port, const QString& user, const QString& password) {
    auto c = std::make_unique<kvx::SocketConnection>();
    c->setAddress("127.0.0.1");
    c->setPort(port);
    c->setCredentials(user, password);
    c->setServerName("TRIVON.Class1");
    c->open();
    EXPECT_EQ(c->appServer()
                  ->call("Connect", {Variant::fromList({"QLDI05", user, "DEMO", "DEMO", true, false})})
                  .toInt(),
              0);
    return c;
}

kvx::DataPacket fetch(kvx::ProviderEndpoint& p, const QString& cond) {
    p.dataRequest("pvdMain", kvx::DataRequest{cond, "MB001", {}}.toVariant());
    return p.getRecords("pvdMain", -1);
}

kvx::Delta modify(const kvx::DataPacket& p, const QString& field, const QString& value) {
    kvx::Delta d;
    d.fields = p.fields;
    for (const kvx::Row& row : p.rows) {
        kvx::DeltaRow r{kvx::UpdateStatus::Modified, row, {}};
        for (int i = 0; i < p.fields.size(); ++i)
            r.newValues.append(Variant());
        r.newValues[p.fieldIndex(field)] = value;
        d.rows.append(r);
    }
    return d;
}

QString guardError(Storage& s, const QString& sql, const QStringList& tables = {"*"}) {
    QSqlQuery q(s.db());
    try {
        execGuardedSelect(q, s, sql, tables);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

TEST(DatabaseLocation, FilesAndUrisParseAndNeverCarryAPassword) {
    const auto file = DatabaseLocation::parse("/tmp/x/kvx.db");
    EXPECT_FALSE(file.isPostgres());
    EXPECT_EQ(file.describe(), "/tmp/x/kvx.db");

    const auto tcp = DatabaseLocation::parse("postgresql://kvx_server@db.example:6543/erp?admin=kvx_owner");
    EXPECT_TRUE(tcp.isPostgres());
    EXPECT_EQ(tcp.host, "db.example");
    EXPECT_EQ(tcp.port, 6543);
    EXPECT_EQ(tcp.name, "erp");
    EXPECT_EQ(tcp.user, "kvx_server");
    EXPECT_EQ(tcp.adminUser, "kvx_owner");
    EXPECT_EQ(DatabaseLocation::parse(tcp.describe()).describe(), tcp.describe());

    const auto socket = DatabaseLocation::parse("postgresql://me@/erp?host=%2Frun%2Fpg%20x");
    EXPECT_EQ(socket.host, "/run/pg x");
    EXPECT_EQ(socket.port, 5432);
    const auto again = DatabaseLocation::parse(socket.describe());
    EXPECT_EQ(again.host, "/run/pg x");
    EXPECT_EQ(again.name, "erp");

    EXPECT_THROW(DatabaseLocation::parse("postgresql://me:secret@host/erp"), StorageError);
    EXPECT_THROW(DatabaseLocation::parse("postgresql://host/"), StorageError);
}

TEST(DatabaseLocation, PasswordFileLinesMatchLikeLibpq) {
    const QString text = "# comment\n"
                         "other:5432:erp:kvx:wrong\n"
                         "localhost:5432:erp:kvx:sock\\:pw\\\\x\n"
                         "*:6543:*:kvx:any-host\r\n"
                         "db:*:erp:*:last\n"
                         "short:line\n";
    // A socket folder (or no host) is "localhost"; \: and \\ are escapes.
    EXPECT_EQ(passwordFromPassFile(text, "/run/pg", 5432, "erp", "kvx"), "sock:pw\\x");
    EXPECT_EQ(passwordFromPassFile(text, "", 5432, "erp", "kvx"), "sock:pw\\x");
    EXPECT_EQ(passwordFromPassFile(text, "anything", 6543, "db2", "kvx"), "any-host");
    EXPECT_EQ(passwordFromPassFile(text, "db", 1, "erp", "nobody"), "last");
    EXPECT_EQ(passwordFromPassFile(text, "db", 1, "other", "nobody"), QString());
}

TEST(DatabaseLocation, ServerSettingsChooseTheEngineAndThePasswordComesFromTheEnvironmentOrTheFile) {
    kvxtest::TempTree tree;
    kvxtest::ScopedEnv noFile("KVX_DB_PASSFILE", "");
    qunsetenv("KVX_DB_PASSFILE");
    qunsetenv("KVX_DB_PASSWORD");
    tree.writeText("server/pw", "*:*:erp:kvx_server:from-file\n*:*:erp:kvx_owner:owner-pw\n");
    QFile(tree.serverPath() + "pw").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    tree.writeText("server/StaveloS.ini", "[Database]\nEngine=PostgreSQL\nHost=db1\nPort=5433\nName=erp\n"
                                          "User=kvx_server\nAdminUser=kvx_owner\nPasswordFile=pw\n");
    StorageConfig c;
    c.serverPath = tree.serverPath();
    auto loc = c.resolveLocation();
    EXPECT_TRUE(loc.isPostgres());
    EXPECT_EQ(loc.host, "db1");
    EXPECT_EQ(loc.port, 5433);
    EXPECT_EQ(loc.password, "from-file");
    EXPECT_EQ(loc.adminPassword, "owner-pw");
    {
        kvxtest::ScopedEnv env("KVX_DB_PASSWORD", "from-env");
        EXPECT_EQ(c.resolveLocation().password, "from-env");
    }
    // A password file that others may read is not used.
    QFile(tree.serverPath() + "pw")
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    EXPECT_EQ(c.resolveLocation().password, QString());

    tree.writeText("server/StaveloS.ini", "[Database]\nEngine=Oracle\n");
    EXPECT_THROW(c.resolveLocation(), StorageError);
    tree.writeText("server/StaveloS.ini", "[Database]\nFile=a.db\n");
    EXPECT_FALSE(c.resolveLocation().isPostgres());
    EXPECT_EQ(c.resolveLocation().file, tree.serverPath() + "a.db");
}

TEST(PostgresDialect, AdaptsTheServersSqliteFlavouredSql) {
    PostgresDialect d;
    EXPECT_TRUE(d.adapt("PRAGMA foreign_keys=ON").isEmpty());
    const QStringList create =
        d.adapt("CREATE TABLE QLDTA (TA001 INTEGER PRIMARY KEY AUTOINCREMENT, ActivePage INTEGER NOT NULL "
                "DEFAULT 0, Note TEXT NOT NULL DEFAULT 'REAL, BLOB', Pic BLOB, Ratio REAL, PRIMARY KEY (x))");
    ASSERT_GE(create.size(), 2);
    EXPECT_EQ(create[0], "CREATE TABLE QLDTA (TA001 BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                         "ActivePage BIGINT NOT NULL DEFAULT 0, Note TEXT NOT NULL DEFAULT 'REAL, BLOB', Pic "
                         "BYTEA, Ratio DOUBLE PRECISION, PRIMARY KEY (x))");
    // The spelling of every name is recorded, constraints are not names.
    const QString names = create.mid(1).join('\n');
    for (const char* n :
         {"'qldta', '', 'QLDTA'", "'qldta', 'activepage', 'ActivePage'", "'qldta', 'pic', 'Pic'"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
    EXPECT_FALSE(names.contains("'primary'"));
    EXPECT_EQ(create.size(), 1 + 1 + 5);

    EXPECT_EQ(d.adapt("INSERT OR IGNORE INTO T (A, B) VALUES (?, 'x')"),
              QStringList{"INSERT INTO T (A, B) VALUES (?, 'x') ON CONFLICT DO NOTHING"});
    EXPECT_EQ(d.adapt("SELECT IFNULL(A, 'IFNULL(') FROM T WHERE B = 'x' COLLATE NOCASE"),
              QStringList{"SELECT COALESCE(A, 'IFNULL(') FROM T WHERE B = 'x' "});
    const QStringList added = d.adapt("ALTER TABLE KVXMA ADD COLUMN MA007 VARCHAR(255) NOT NULL DEFAULT ''");
    ASSERT_EQ(added.size(), 2);
    EXPECT_TRUE(added[1].contains("'kvxma', 'ma007', 'MA007'"));
    const QStringList dropped = d.adapt("DROP TABLE IF EXISTS QLDTA");
    ASSERT_EQ(dropped.size(), 2);
    EXPECT_TRUE(dropped[1].startsWith("DELETE FROM kvx_names WHERE table_name = 'qldta'"));
    // REPLACE needs the key of its table, which only a connection knows.
    EXPECT_THROW(d.adapt("INSERT OR REPLACE INTO T (A) VALUES (1)"), StorageError);

    EXPECT_EQ(PostgresDialect::declaredType("character varying(20)"), "VARCHAR(20)");
    EXPECT_EQ(PostgresDialect::declaredType("double precision"), "FLOAT");
    EXPECT_EQ(PostgresDialect::declaredType("numeric(16,3)"), "NUMERIC(16,3)");
    EXPECT_EQ(PostgresDialect::declaredType("bigint"), "INTEGER");
}

TEST(PostgresDialect, ClientSqlKeepsItsMeaningAndDangerousFunctionsAreNamed) {
    EXPECT_EQ(PostgresDialect::clientSql("[MB001] = 'a[b]' and \"MB002\" like 'x%' and \"two words\" = 1"),
              "MB001 = 'a[b]' and MB002 ILIKE 'x%' and \"two words\" = 1");
    EXPECT_EQ(PostgresDialect::clientSql("MB005 = 'it''s LIKE'"), "MB005 = 'it''s LIKE'");
    EXPECT_EQ(PostgresDialect::refusedFunction("MB001 = 'pg_sleep(1)' AND upper(MB002) = 'X'"), QString());
    EXPECT_EQ(PostgresDialect::refusedFunction("1 = (SELECT 1 FROM pg_sleep (5))"), "pg_sleep");
    EXPECT_EQ(PostgresDialect::refusedFunction("x = pg_catalog.set_config('a', 'b', false)"), "set_config");
    EXPECT_EQ(PostgresDialect::refusedFunction("x = \"query_to_xml\"('select 1', true, true, '')"),
              "query_to_xml");
    EXPECT_EQ(PostgresDialect::refusedFunction("nextval('s') > 0"), "nextval");
}

TEST(TwoServers, OneRowEditedThroughTwoServersGivesOneSuccessAndOneReconcileError) {
    apptest::ServerEnv env;
    apptest::DaemonProcess first, second;
    ASSERT_TRUE(first.start(env.dbFile()));
    ASSERT_TRUE(second.start(env.dbFile()));
    ASSERT_NE(first.port(), second.port());
    auto a = remote(first.port(), "DS", first.password("DS"));
    auto b = remote(second.port(), "MGR", second.password("MGR"));
    const auto rowsA = fetch(*a->providers(), "MB001 = 'PURTC'");
    const auto rowsB = fetch(*b->providers(), "MB001 = 'PURTC'");
    ASSERT_EQ(rowsA.rows.size(), 1);
    ASSERT_EQ(rowsB.rows.size(), 1);
    const kvx::ApplyResult ra =
        a->providers()->applyUpdates("pvdMain", modify(rowsA, "MB005", "through one"), 0);
    EXPECT_EQ(ra.errorCount, 0);
    const kvx::ApplyResult rb =
        b->providers()->applyUpdates("pvdMain", modify(rowsB, "MB005", "through two"), 0);
    ASSERT_EQ(rb.errorCount, 1);
    EXPECT_EQ(rb.errors[0].errorCode, kChangedByOther);
    EXPECT_EQ(rb.errors[0].currentValues[rowsB.fieldIndex("MB005")].toString(), "through one");
    // The database holds the first change, and each server reads it.
    Storage s(env.config);
    EXPECT_EQ(s.scalar("SELECT MB005 FROM QLDMB WHERE MB001 = 'PURTC'").toString(), "through one");
    EXPECT_EQ(s.scalar("SELECT MODIFIER FROM QLDMB WHERE MB001 = 'PURTC'").toString(), "DS");
    EXPECT_EQ(fetch(*b->providers(), "MB001 = 'PURTC'").rows.at(0).at(rowsB.fieldIndex("MB005")).toString(),
              "through one");
    EXPECT_EQ(first.stop(SIGTERM), 0);
    EXPECT_EQ(second.stop(SIGTERM), 0);
}

TEST(Postgres, TheServerRoleOwnsNothingAndNamesKeepTheirSpelling) {
    POSTGRES_ONLY();
    apptest::ServerEnv env;
    Storage s(env.config);
    EXPECT_EQ(s.dialect().name(), "POSTGRESQL");
    EXPECT_EQ(s.location().user, "kvx_server");
    EXPECT_EQ(s.scalar("SELECT current_user").toString(), "kvx_server");
    // Rows yes; the schema, the bookkeeping and other objects no.
    EXPECT_NO_THROW(s.exec("UPDATE QLDMB SET MB005 = MB005 WHERE MB001 = 'PURTC'"));
    EXPECT_THROW(s.exec("CREATE TABLE X1 (A INTEGER)"), StorageError);
    EXPECT_THROW(s.exec("DROP TABLE QLDMB"), StorageError);
    EXPECT_THROW(s.exec("ALTER TABLE QLDMB ADD COLUMN Z INTEGER"), StorageError);
    EXPECT_THROW(s.exec("DELETE FROM schema_version"), StorageError);
    EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema() AND tableowner = "
                       "current_user")
                  .toInt(),
              0);
    // Names as the schema spells them.
    const auto docus = s.dialect().columns(s.db(), "DOCUS");
    QStringList names;
    for (const auto& c : docus)
        names << c.name;
    EXPECT_EQ(names, QStringList({"NCONDITION", "CREATOR", "PROGRAMME", "VCONDITION", "ActivePage",
                                  "CREATE_DATE", "USR_GROUP", "SHARED", "IS_DEFAULT"}));
    EXPECT_EQ(s.dialect().primaryKey(s.db(), "DOCUS"), QStringList({"NCONDITION", "CREATOR", "PROGRAMME"}));
    EXPECT_TRUE(s.dialect().tableNames(s.db()).contains("schema_version"));
    EXPECT_TRUE(s.dialect().tableNames(s.db()).contains("QLDMB"));
    EXPECT_FALSE(s.dialect().tableNames(s.db()).contains("kvx_names", Qt::CaseInsensitive));
}

TEST(Postgres, ClientSelectsAreReadOnlyTimedAndKeptToTheirTables) {
    POSTGRES_ONLY();
    apptest::ServerEnv env;
    env.config.queryMs = 700;
    Storage s(env.config);
    EXPECT_EQ(guardError(s, "SELECT MB001 FROM QLDMB WHERE MB005 LIKE '%o''neil%'", {"QLDMB"}), QString());
    EXPECT_TRUE(guardError(s, "SELECT MA007 FROM KVXMA", {"QLDMB"}).contains("KVXMA"));
    EXPECT_TRUE(guardError(s, "SELECT 1 FROM QLDMB WHERE EXISTS (SELECT 1 FROM KVXMA)", {"*", "!KVXMA"})
                    .contains("KVXMA"));
    EXPECT_TRUE(guardError(s, "SELECT usename FROM pg_catalog.pg_user").contains("may not read"));
    EXPECT_TRUE(guardError(s, "SELECT pg_sleep(3)").contains("pg_sleep"));
    EXPECT_TRUE(
        guardError(s, "SELECT query_to_xml('select * from kvxma', true, true, '')").contains("query_to_xml"));
    EXPECT_TRUE(guardError(s, "SELECT MB001 FROM QLDMB FOR UPDATE").contains("read-only"));
    EXPECT_TRUE(guardError(s, "WITH x AS (UPDATE QLDMB SET MB005 = '' RETURNING 1) SELECT * FROM x")
                    .contains("read-only"));
    // A runaway query stops at the limit, with the limit's message, and the connection goes on.
    Storage::TimeLimit limit(s);
    const QString stopped = guardError(s, "SELECT COUNT(*) FROM generate_series(1, 100000000000)");
    EXPECT_TRUE(stopped.contains("ran longer than the limit of 700 ms")) << stopped.toStdString();
    EXPECT_FALSE(s.inTransaction());
    EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM QLDMB WHERE MB001 = 'PURTC'").toInt(), 1);
    // Inside a write transaction the select runs under a savepoint and leaves the transaction usable.
    Storage::Transaction tx(s);
    EXPECT_FALSE(guardError(s, "SELECT MA007 FROM KVXMA", {"QLDMB"}).isEmpty());
    EXPECT_TRUE(s.inTransaction());
    s.exec("UPDATE QLDMB SET MB005 = 'in tx' WHERE MB001 = 'PURTC'");
    tx.commit();
    EXPECT_EQ(s.scalar("SELECT MB005 FROM QLDMB WHERE MB001 = 'PURTC'").toString(), "in tx");
}

TEST(Postgres, AFailedRowOfADeltaIsReportedAndTheOthersAreStored) {
    POSTGRES_ONLY();
    apptest::ServerEnv env;
    Storage s(env.config);
    TableProvider::Options o;
    o.table = "QLDMB";
    o.keyFields = {"MB001"};
    TableProvider p(s, o);
    p.dataRequest(kvx::DataRequest{"MB001 IN ('PURTC', 'INVMB')", "MB001", {}}.toVariant());
    const kvx::DataPacket rows = p.getRecords(-1);
    ASSERT_EQ(rows.rows.size(), 2);
    kvx::Delta d;
    d.fields = rows.fields;
    // Row 0 inserts a key that exists (refused by the database), row 1 is an ordinary change.
    kvx::DeltaRow dup{kvx::UpdateStatus::Inserted, {}, rows.rows[0]};
    d.rows.append(dup);
    kvx::DeltaRow change{kvx::UpdateStatus::Modified, rows.rows[1], {}};
    for (int i = 0; i < rows.fields.size(); ++i)
        change.newValues.append(Variant());
    change.newValues[rows.fieldIndex("MB005")] = Variant(QString("after a failed row"));
    d.rows.append(change);
    const kvx::ApplyResult r = p.applyUpdates(d, -1);
    ASSERT_EQ(r.errorCount, 1);
    EXPECT_EQ(r.errors[0].deltaIndex, 0);
    EXPECT_EQ(s.scalar("SELECT MB005 FROM QLDMB WHERE MB001 = ?",
                       {rows.rows[1].at(rows.fieldIndex("MB001")).toString()})
                  .toString(),
              "after a failed row");
}

TEST(CopyTo, ASqliteDatabaseIsCopiedWithCountsAndChecksumsAndANonEmptyTargetIsRefused) {
    apptest::ServerEnv env; // the target: this run's engine, not yet created
    kvxtest::TempTree sourceTree(false);
    StorageConfig sourceConfig;
    sourceConfig.databaseFile = sourceTree.root() + "/source.db";
    {
        Storage src(sourceConfig);
        src.exec("UPDATE QLDMB SET MB005 = ? WHERE MB001 = 'PURTC'", {QString("复制 O'Neil")});
        src.exec("UPDATE INVMB SET MB064 = 12.345 WHERE 1 = 1");
        src.exec("DELETE FROM QLDMB WHERE MB001 = 'INVMB'");
    }
    const QString target = env.dbFile();
    QProcess copy;
    copy.start(KVX_APPSERVER_BIN, {"--db", sourceConfig.databaseFile, "--copy-to", target});
    ASSERT_TRUE(copy.waitForFinished(120000));
    const QString out = QString::fromUtf8(copy.readAllStandardOutput());
    ASSERT_EQ(copy.exitCode(), 0) << copy.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("counts and checksums match"));

    Storage src(sourceConfig), dst(env.config);
    for (const char* table : {"QLDMB", "KVXMA", "INVMB", "MSGCAT", "DOCUS"}) {
        const CopiedTable a = tableChecksum(src, table), b = tableChecksum(dst, table);
        EXPECT_EQ(a.rows, b.rows) << table;
        EXPECT_EQ(a.checksum, b.checksum) << table;
        EXPECT_TRUE(out.contains(
            QStringLiteral("copied %1 %2 rows checksum %3").arg(table).arg(a.rows).arg(a.checksum)))
            << table;
    }
    EXPECT_EQ(dst.scalar("SELECT MB005 FROM QLDMB WHERE MB001 = 'PURTC'").toString(), "复制 O'Neil");
    EXPECT_FALSE(dst.scalar("SELECT 1 FROM QLDMB WHERE MB001 = 'INVMB'").isValid());
    // A change shows in the checksum.
    dst.exec("UPDATE INVMB SET MB064 = 12.346 WHERE 1 = 1");
    EXPECT_NE(tableChecksum(src, "INVMB").checksum, tableChecksum(dst, "INVMB").checksum);

    // Copying once more: the target is not empty; nothing changes there.
    const int rows = dst.scalar("SELECT COUNT(*) FROM QLDMB").toInt();
    QProcess again;
    again.start(KVX_APPSERVER_BIN, {"--db", sourceConfig.databaseFile, "--copy-to", target});
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_NE(again.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(again.readAllStandardError()).contains("not empty"));
    EXPECT_EQ(dst.scalar("SELECT COUNT(*) FROM QLDMB").toInt(), rows);
}
