#include "app/closing.h"

#include "hosted/https_client.h"

namespace tindlemarsh::app {

void end_network_exchanges() {
  // A sync cut short returns its batch to the queue on its way out.
  hosted::HttpsClient::cancel_all();
}

}  // namespace tindlemarsh::app
