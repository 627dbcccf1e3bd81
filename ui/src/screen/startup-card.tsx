import { RefreshCw } from 'lucide-react';
import { Card } from '../components/ui/card';
import { Notice } from '../components/ui/notice';
import { ProductMark } from '../components/ui/product-mark';

/** Shown until the first snapshots arrive, or instead of the screen when they cannot be had. */
export function StartupCard({ errorMessage }: { errorMessage: string | null }) {
  return (
    <main className="startup">
      <Card className="startup__card">
        <ProductMark />
        {errorMessage == null ? (
          <p className="startup__loading" role="status">
            <RefreshCw className="startup__spinner animate-spin" />
            Opening the local encrypted queue…
          </p>
        ) : (
          <Notice tone="danger" title="Local runtime unavailable" className="startup__notice">
            {errorMessage}
          </Notice>
        )}
      </Card>
    </main>
  );
}
