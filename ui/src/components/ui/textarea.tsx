import type { TextareaHTMLAttributes } from 'react';
import { cx } from '../../lib/cx';
import './field.css';

export type TextareaProps = TextareaHTMLAttributes<HTMLTextAreaElement>;

export function Textarea({ className, ...props }: TextareaProps) {
  return <textarea className={cx('field', 'field--multiline', className)} {...props} />;
}
