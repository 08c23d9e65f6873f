/*
 * Makes the same list request twice over HTTPS to a FakeRepository that serves a self-signed
 * certificate created on the spot with the openssl tool. The first goes out while the issuer is
 * unknown, the second after the certificate has joined the CAs in Qt's default SSL configuration.
 * That configuration belongs to the whole process, so a scope guard puts it back, and each request
 * gets a client of its own.
 */
#include "FakeRepository.h"
#include "NetworkClient.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Puts the default SSL configuration back when a test is done with it.
class ClientTestSslDefaults
{
public:
    // Must be built before the test changes the default, since the copy is taken here.
    ClientTestSslDefaults() : m_saved(QSslConfiguration::defaultConfiguration()) {}
    ~ClientTestSslDefaults() { QSslConfiguration::setDefaultConfiguration(m_saved); }

private:
    QSslConfiguration m_saved;
};

NetworkResult clientTestListOnce(const QString& url)
{
    NetworkClient client;
    client.setRepositoryUrl(url);
    client.setCredentials(QStringLiteral("tls@example.org"), QStringLiteral("pw"));
    RepositoryCalls calls;
    client.sendRequest(QStringLiteral("packageListUser"), {}, calls.callback());
    if (!calls.waitFor(1)) {
        // A timeout becomes a failed result with a recognisable text, so the caller's checks
        // report it.
        NetworkResult none;
        none.ok = false;
        none.errorText = QStringLiteral("<no completion>");
        return none;
    }
    return calls.results[0];
}

} // namespace

// The certificate is checked as Qt checks it: an unknown issuer is refused
// until its CA is trusted, and then the same server is accepted.
TEST(ClientTestHttps, CertificateVerifiedByQt)
{
    QTemporaryDir folder;
    const QString cert = folder.filePath(QStringLiteral("cert.pem"));
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // The URL names the server by address, so the address has to be in subjectAltName for the host
    // check; -nodes leaves the key without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();

    FakeRepository repository;
    ASSERT_TRUE(repository.start(QString(), {cert, key})) << repository.error().toStdString();
    const QString url = repository.url(QStringLiteral("https"));

    const NetworkResult refused = clientTestListOnce(url);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.errorText.contains(QStringLiteral("SSL handshake failed"))) << refused.errorText.toStdString();
    // The handshake fails before any HTTP is sent, so the account never left the client.
    EXPECT_TRUE(repository.requests().isEmpty());

    ClientTestSslDefaults restore;
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(cert);
    // An unreadable file would give an empty list. Being self-signed, the certificate is its own
    // CA.
    ASSERT_EQ(authority.size(), 1);
    trusted.addCaCertificates(authority);
    QSslConfiguration::setDefaultConfiguration(trusted);

    const NetworkResult accepted = clientTestListOnce(url);
    EXPECT_TRUE(accepted.ok) << accepted.errorText.toStdString();
    EXPECT_EQ(accepted.result.toList().size(), 2);
    ASSERT_EQ(repository.requests().size(), 1);
    EXPECT_EQ(fakeRepositoryParts(repository.requests()[0]),
              (QList<QPair<QString, QString>>{{"act", "packageListUser"}, {"l", "tls@example.org"}, {"p", "pw"}}));
}
