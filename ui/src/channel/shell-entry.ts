// The script each shell runs in the page before any page script: the command channel over the
// messaging of the web view that shows the page.
import { createPageChannel, installPageChannel } from './page-channel';
import { webKitTransport, webView2Transport, type WebKitMessageHandler, type WebView2Messaging } from './transport';

const page = window as unknown as {
  webkit?: { messageHandlers?: { tindlemarsh?: WebKitMessageHandler } };
  chrome?: { webview?: WebView2Messaging };
};
const webkit = page.webkit?.messageHandlers?.tindlemarsh;
const webview = page.chrome?.webview;
const transport = webkit !== undefined ? webKitTransport(webkit) : webview !== undefined ? webView2Transport(webview) : undefined;
if (transport !== undefined) installPageChannel(window, createPageChannel(transport));
