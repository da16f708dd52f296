// The npm ads-client set up for a controller reached directly (no router):
// its own NetId and port, raw mode, nothing sent until asked.
import { Client } from "ads-client";

export async function connectDirect(ip) {
  const client = new Client({
    targetAmsNetId: `${ip}.1.1`,
    targetAdsPort: 800,
    routerAddress: ip,
    routerTcpPort: 48898,
    localAmsNetId: "10.200.0.1.1.1",
    localAdsPort: 32905,
    rawClient: true,
    autoReconnect: false,
    timeoutDelay: 2000,
  });
  await client.connect();
  return client;
}
