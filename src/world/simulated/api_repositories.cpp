// The snapshot repository list of the simulated coordinator. Its access and secret keys are
// plain-text markers, there for the credential redaction of the API collector to find.

#include "world/simulated/internal/api_documents.h"

namespace gvx::world::virtualapi {

const std::string& SnapshotRepositories() {
    static const std::string doc = R"({
  "configs": [
    {
      "repository_name": "a random repository name",
      "config": {
        "type": "s3",
        "settings": {
          "bucket": "mybucket",
          "access_key": "SIMULATED-ACCESS-KEY-MARKER",
          "secret_key": "SIMULATED-SECRET-KEY-MARKER",
          "endpoint": "minio.example.test:9000",
          "path_style_access": "true",
          "protocol": "http"
        }
      }
    }
  ]
})";
    return doc;
}

}  // namespace gvx::world::virtualapi
