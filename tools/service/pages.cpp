#include "pages.h"

namespace standin {

QByteArray captchaPage(const QString& token, bool dark) {
    const QByteArray background = dark ? "#14141c" : "#ffffff";
    const QByteArray colour = dark ? "#f2f2f7" : "#1c1c22";
    // The token is hex, so it goes into the script as it is. The check passes by itself a moment after
    // loading (there is nobody to solve a puzzle in a test); the button sends it again.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Security "
           "check</title>"
           "</head><body "
           "style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
           "font-family:sans-serif;background:" +
           background + ";color:" + colour +
           "\"><button id=\"check\" style=\"font-size:15px;padding:10px 18px\">Verify you are human</button>"
           "<script>\nvar token = '" +
           token.toLatin1() +
           "';\nfunction send() {\n"
           "  var message = {kind: 'token', value: token};\n"
           "  if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(message);\n"
           "  document.getElementById('check').textContent = 'Verified';\n}\n"
           "document.getElementById('check').onclick = send;\nsetTimeout(send, "
           "300);\n</script></body></html>\n";
}

QByteArray paymentPage(const QString& tradeNo, bool paid) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Payment</title></head>"
           "<body style=\"font-family:sans-serif;text-align:center;margin-top:20vh\"><h2>" +
           QByteArray(paid ? "Order paid" : "Order not payable") + "</h2><p>Order " + tradeNo.toLatin1() +
           "</p><p>Return to the app to continue.</p></body></html>\n";
}

} // namespace standin
