import { PRODUCT_NAME } from './product.ts';

/** The page's root component. */
export function DesktopRoot() {
  return (
    <main className="desktop-root">
      <h1 className="product-name">{PRODUCT_NAME}</h1>
    </main>
  );
}
