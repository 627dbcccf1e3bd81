import { cx } from '../../lib/cx';
import './product-mark.css';

export interface ProductMarkProps {
  className?: string;
}

export function ProductMark({ className }: ProductMarkProps) {
  return (
    <span className={cx('product-mark', className)}>
      <svg className="product-mark__glyph" viewBox="0 0 34 34" aria-hidden focusable={false}>
        <path className="product-mark__stroke" d="M4 9.5h9.5L18 17l4.5-7.5H30M4 24.5h9.5L18 17l4.5 7.5H30" />
        <circle className="product-mark__dot" cx={4} cy={9.5} r={2.25} />
        <circle className="product-mark__dot" cx={30} cy={24.5} r={2.25} />
      </svg>
      <span className="product-mark__word">
        Tindle<span className="product-mark__word-tail">marsh</span>
      </span>
      <span className="product-mark__tag">Desktop</span>
    </span>
  );
}
