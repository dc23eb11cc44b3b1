// Deployment documents of the simulated coordinator: the listing and the two deployments in it,
// one healthy (the platform's own logging-and-metrics deployment) and one not. The unhealthy one
// carries signing credentials (placeholders), which the run must redact like the container sets'.

#include "world/simulated/internal/api_documents.h"

namespace gvx::world::virtualapi {

const std::string& DeploymentListing() {
    static const std::string doc = R"({
  "deployments": [
    {
      "id": "lm-deployment-id",
      "name": "logging-and-metrics",
      "resources": [
        {
          "kind": "ossidex",
          "ref_id": "ossidex",
          "id": "lm-ox-cluster-id"
        }
      ]
    },
    {
      "id": "unhealthy-deployment-id",
      "name": "unhealthy-deployment",
      "resources": [
        {
          "kind": "ossidex",
          "ref_id": "ossidex",
          "id": "unhealthy-ox-cluster-id"
        }
      ]
    }
  ]
})";
    return doc;
}

const std::string* DeploymentDocument(const std::string& id) {
    static const std::string healthy = R"({
  "id": "lm-deployment-id",
  "name": "logging-and-metrics",
  "healthy": true,
  "resources": {
    "ossidex": [
      {
        "ref_id": "ossidex",
        "id": "lm-ox-cluster-id"
      }
    ]
  }
})";
    static const std::string unhealthy = R"({
  "id": "unhealthy-deployment-id",
  "name": "unhealthy-deployment",
  "healthy": false,
  "resources": {
    "ossidex": [
      {
        "ref_id": "ossidex",
        "id": "unhealthy-ox-cluster-id",
        "info": {
          "settings": {
            "signing_key": "__CREDENTIAL__",
            "saml": {
              "signing_certificate": "__CREDENTIAL__"
            }
          }
        }
      }
    ]
  }
})";
    if (id == "lm-deployment-id") return &healthy;
    if (id == "unhealthy-deployment-id") return &unhealthy;
    return nullptr;
}

}  // namespace gvx::world::virtualapi
